#pragma once

// The clock the renderer's window diagnostics compare with: milliseconds,
// fraction kept, since the first reading in this process. Readings never
// decrease. Any thread.
namespace velquist_lib::commands::window {

double diagnostics_clock_ms();

}  // namespace velquist_lib::commands::window
