#pragma once

#include "src/shell/command_rows.h"

// The extension files a launch asked to install, handed to the renderer once
// (extension_take_pending_install_files); main thread.
namespace velquist_lib::commands::extension::extension_install_files {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::extension::extension_install_files
