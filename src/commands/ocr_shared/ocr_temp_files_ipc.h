#pragma once

#include "src/shell/invoke.h"

// delete_temp_file over IPC: the renderer removes an OCR temporary file it
// no longer needs.
namespace velquist_lib::command_wrappers {

void delete_temp_file(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
