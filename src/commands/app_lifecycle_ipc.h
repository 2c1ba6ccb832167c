#pragma once

#include "src/shell/invoke.h"

// The app lifecycle commands over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

// The caller's label is the calling webview's.
void storage_ready(shell::Invoke call);
void main_window_ready(shell::Invoke call);
void upgrade_acceptance_active(shell::Invoke call);
void upgrade_acceptance_startup_progress(shell::Invoke call);
void upgrade_acceptance_startup_failed(shell::Invoke call);
void quit_app(shell::Invoke call);
void restart_app(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
