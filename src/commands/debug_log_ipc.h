#pragma once

#include "src/shell/invoke.h"

// The renderer's debug line over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

void debug_log(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
