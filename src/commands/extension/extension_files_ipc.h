#pragma once

#include "src/shell/command_rows.h"

// The extension data-file commands over IPC, over an extension instance's
// data directory; they block on the file system on the blocking pool.
namespace velquist_lib::commands::extension {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::extension
