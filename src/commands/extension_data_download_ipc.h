#pragma once

#include "src/shell/command_rows.h"

// The resumable data-file download and the preparation of what it kept;
// any window, a thread of the blocking pool for the whole operation.
namespace velquist_lib::commands::extension_data_download {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::extension_data_download
