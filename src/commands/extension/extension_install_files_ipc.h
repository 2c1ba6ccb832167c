#pragma once

#include "src/shell/invoke.h"

// The extension files a launch asked to install, handed to the renderer once.
namespace velquist_lib::command_wrappers {

void extension_take_pending_install_files(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
