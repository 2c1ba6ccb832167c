#pragma once

#include "src/shell/command_rows.h"

// The local command catalogue over IPC, on the main thread: the main page's
// catalogue sync and the spending of a request's proof.
namespace velquist_lib::commands::local_command {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::local_command
