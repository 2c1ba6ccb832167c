#pragma once

#include "src/shell/invoke.h"

// The window runtime's commands over IPC.
namespace velquist_lib::command_wrappers {

// The runtime snapshot: one entry per catalogue window, in catalogue order.
void get_application_window_runtime_snapshot(shell::Invoke call);
// {"main":{"width":1024,"height":800},"translation":{"width":400,"height":600}}
void get_window_defaults(shell::Invoke call);
// Writes the window placement now: null, or the save's error text.
void save_window_state(shell::Invoke call);
// {"label"}: null once the staged window is ready, else the error text.
void ensure_secondary_application_window(shell::Invoke call);
// {"label"}: true once ready; false at once during an upgrade-acceptance run.
void prewarm_secondary_application_window(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
