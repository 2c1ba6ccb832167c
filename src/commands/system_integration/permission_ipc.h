#pragma once

#include "src/shell/command_rows.h"

// perform_macos_permission_action over IPC: main window only, main thread.
namespace velquist_lib::commands::system_integration::permission {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::system_integration::permission
