#pragma once

#include "src/shell/command_rows.h"

// Pause and cancel requests for data-file downloads, left in the download
// control registry under the renderer's task id; any window, the runtime.
namespace velquist_lib::commands::extension_download_control {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::extension_download_control
