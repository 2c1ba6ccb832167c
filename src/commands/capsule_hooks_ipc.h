#pragma once

#include "src/shell/command_rows.h"

// The hook control commands over IPC, on the input hook runtime; main
// thread. None checks the caller; each answers null unless it says otherwise.
namespace velquist_lib::commands::capsule_hooks {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::capsule_hooks
