#pragma once

#include "src/shell/invoke.h"

// resolve_selection_capture over IPC.
namespace velquist_lib::command_wrappers {

void resolve_selection_capture(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
