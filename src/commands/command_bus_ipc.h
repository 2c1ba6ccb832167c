#pragma once

#include "src/shell/invoke.h"

// The command bus over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

void command_bus_emit(shell::Invoke call);
void command_bus_consume_sender_proof(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
