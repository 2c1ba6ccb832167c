#pragma once

#include "src/shell/command_rows.h"

// The command bus over IPC: both commands run in a runtime task.
namespace velquist_lib::commands::command_bus {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::command_bus
