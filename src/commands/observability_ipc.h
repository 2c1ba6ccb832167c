#pragma once

#include "src/shell/invoke.h"

// The observability-consent commands over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

void get_observability_consent(shell::Invoke call);
void set_observability_consent(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
