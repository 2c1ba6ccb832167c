#pragma once

#include "src/shell/command_rows.h"

// The renderer's debug line over IPC.
namespace velquist_lib::commands::debug_log {

// debug_log: writes the renderer's line, answers null; main thread.
shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::debug_log
