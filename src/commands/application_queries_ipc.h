#pragma once

#include "src/shell/invoke.h"

// The process, application-identity and cursor queries over IPC.
namespace velquist_lib::command_wrappers {

void list_running_processes(shell::Invoke call);
// {path}
void resolve_application_identity(shell::Invoke call);
void get_foreground_process(shell::Invoke call);
void get_cursor_info(shell::Invoke call);
// {x, y}: signed 32-bit integers.
void get_cursor_info_for_point(shell::Invoke call);
// Only from the main window.
void initialize_windows_selection_recovery(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
