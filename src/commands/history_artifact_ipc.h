#pragma once

#include "src/shell/command_rows.h"

// The history artifact commands over IPC: writing, reading, lease release,
// start-up recovery and deletion in the history folder. File work runs on
// the blocking pool, except the finish of recovery, on the main thread.
namespace velquist_lib::commands::history_artifacts {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::history_artifacts
