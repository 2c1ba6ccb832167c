#pragma once

// The screenshot taken for the overlay until the overlay claims it. The
// screenshot commands are not built yet; no screenshot is ever pending.
namespace velquist_lib::commands::screenshot {

struct PendingScreenshotState {};

}  // namespace velquist_lib::commands::screenshot
