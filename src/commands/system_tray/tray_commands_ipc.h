#pragma once

#include "src/shell/command_rows.h"

// The tray's commands over IPC: the activation listener's lease on the main
// thread, the open-main road and the popup failure notice on the blocking
// pool.
namespace velquist_lib::commands::system_tray {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::system_tray
