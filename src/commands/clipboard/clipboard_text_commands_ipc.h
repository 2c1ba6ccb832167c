#pragma once

#include "src/shell/invoke.h"

// write_clipboard and read_clipboard over IPC.
namespace velquist_lib::command_wrappers {

void write_clipboard(shell::Invoke call);
void read_clipboard(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
