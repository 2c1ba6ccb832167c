#pragma once

#include "src/shell/invoke.h"

// The window readiness reports over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

// The caller's label is the calling webview's.
void report_window_interactive_ready(shell::Invoke call);
void report_runtime_projection_receiver_ready(shell::Invoke call);
void secondary_window_interactive_ready(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
