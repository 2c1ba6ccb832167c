#pragma once

#include "src/shell/command_rows.h"

// The data-folder and storage-profile commands over IPC, on the process's
// storage layout and storage profile; main thread. Any window may call them.
namespace velquist_lib::commands::data_folder {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::data_folder
