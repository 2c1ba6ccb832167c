#pragma once

#include "src/shell/invoke.h"

// The log commands over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

void set_runtime_log_level(shell::Invoke call);
void get_runtime_log_filter(shell::Invoke call);
void get_latest_log_file(shell::Invoke call);
void get_debug_logs_info(shell::Invoke call);
void collect_user_report_bundle(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
