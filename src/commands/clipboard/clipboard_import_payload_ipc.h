#pragma once

#include "src/shell/invoke.h"

// read_clipboard_import_payload over IPC.
namespace velquist_lib::command_wrappers {

void read_clipboard_import_payload(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
