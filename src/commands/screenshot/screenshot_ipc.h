#pragma once

#include "src/shell/command_rows.h"

// start_screenshot_overlay, cancel_screenshot_overlay and
// cancel_screenshot_overlay_session over IPC: the screenshot session's start
// answers once the overlay is on screen (or the start failed); the cancels
// answer once the overlay closed or its wait ran out. Each holds a thread of
// the blocking pool while it waits.
namespace velquist_lib::commands::screenshot {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::screenshot
