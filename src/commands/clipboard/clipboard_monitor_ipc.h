#pragma once

#include "src/shell/invoke.h"

// start_clipboard_monitor and stop_clipboard_monitor over IPC.
namespace velquist_lib::command_wrappers {

void start_clipboard_monitor(shell::Invoke call);
void stop_clipboard_monitor(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
