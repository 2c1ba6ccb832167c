#pragma once

#include "src/shell/command_rows.h"

// The extension process commands over IPC: every extension_process_* row
// decodes its `input` record and answers from a thread of its own, since a
// read, a wait or a close may wait as long as the process runs. Failures are
// the runtime's {code, message} records.
namespace velquist_lib::commands::extension_process {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::extension_process
