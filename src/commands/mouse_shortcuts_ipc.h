#pragma once

#include "src/shell/command_rows.h"

// The mouse capture and mouse shortcut commands over IPC, on the input hook
// runtime; main thread.
namespace velquist_lib::commands::mouse_shortcuts {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::mouse_shortcuts
