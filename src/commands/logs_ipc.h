#pragma once

#include "src/shell/command_rows.h"

// The log commands over IPC; main thread: set_runtime_log_level {level},
// get_runtime_log_filter, get_latest_log_file, get_debug_logs_info and
// collect_user_report_bundle {sinceUnixMs}.
namespace velquist_lib::commands::logs {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::logs
