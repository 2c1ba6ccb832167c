#pragma once

#include "src/shell/command_rows.h"

// The window runtime's commands over IPC.
//
// Main thread: get_application_window_runtime_snapshot, one entry per
// catalogue window in catalogue order; get_window_defaults,
// {"main":{"width":1024,"height":800},"translation":{"width":400,"height":600}};
// save_window_state, the window placement written now: null, or the save's
// error text.
//
// Runtime tasks: ensure_secondary_application_window {"label"}, null once
// the staged window is ready, else the error text;
// prewarm_secondary_application_window {"label"}, true once ready, false at
// once during an upgrade-acceptance run; await_home_preload_deadline, null
// 15 s after the call, on the window runtime's timers.
namespace velquist_lib::commands::window::window_runtime {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::window_runtime
