#pragma once

#include "src/shell/command_rows.h"

// The autostart commands over IPC, on the shell's autostart service and the
// settings store; main thread. Any window may call them.
namespace velquist_lib::commands::autostart {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::autostart
