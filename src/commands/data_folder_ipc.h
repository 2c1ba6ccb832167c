#pragma once

#include "src/shell/invoke.h"

// The data-folder and storage-profile commands over IPC, on the process's
// storage layout and storage profile. Any window may call them.
namespace velquist_lib::command_wrappers {

void get_app_data_dir(shell::Invoke call);
void open_app_data_dir(shell::Invoke call);
void get_client_store_file_path(shell::Invoke call);
void storage_profile_compatibility_notice(shell::Invoke call);
void storage_profile_mark_notice_shown(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
