#pragma once

#include "src/shell/invoke.h"

// The local command catalogue over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

void local_command_sync_commands(shell::Invoke call);
void local_command_consume_request_proof(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
