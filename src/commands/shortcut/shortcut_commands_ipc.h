#pragma once

#include "src/shell/command_rows.h"

// The shortcut injection commands over IPC, on the blocking pool.
namespace velquist_lib::commands::shortcut {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::shortcut
