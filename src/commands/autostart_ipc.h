#pragma once

#include "src/shell/invoke.h"

// The autostart commands over IPC, on the shell's autostart service and the
// settings store. Any window may call them.
namespace velquist_lib::command_wrappers {

void get_autostart_state(shell::Invoke call);
void set_autostart_enabled(shell::Invoke call);
void open_autostart_system_settings(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
