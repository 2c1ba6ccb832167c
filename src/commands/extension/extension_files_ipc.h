#pragma once

#include "src/shell/invoke.h"

// The extension data-file commands over IPC.
// Each adapter decodes the arguments by key, finds the state objects, runs
// the body and answers the call; it is named after its command.
namespace velquist_lib::command_wrappers {

// The data-file commands over an extension instance's data directory; they
// block on the file system on the blocking pool.
void extension_resolve_data_path(shell::Invoke call);
void extension_stat_data_path(shell::Invoke call);
void extension_file_read(shell::Invoke call);
void extension_file_read_text(shell::Invoke call);
void extension_file_write(shell::Invoke call);
void extension_file_write_text(shell::Invoke call);
void extension_file_create_directory(shell::Invoke call);
void extension_file_read_directory(shell::Invoke call);
void extension_file_delete(shell::Invoke call);
void extension_file_copy(shell::Invoke call);
void extension_file_rename(shell::Invoke call);
void extension_replace_data_file_from_path(shell::Invoke call);
void extension_copy_instance_data_dir(shell::Invoke call);
void extension_data_path_size(shell::Invoke call);
void extension_data_dir_size(shell::Invoke call);
void extension_all_data_size(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
