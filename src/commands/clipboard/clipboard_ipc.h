#pragma once

#include "src/shell/command_rows.h"

// The clipboard's text, import payload and monitor commands over IPC. The
// reads and the write run on the blocking pool, each one tracked operation
// under the clipboard lock; the monitor's start and stop on the main thread.
namespace velquist_lib::commands::clipboard {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::clipboard
