#pragma once

#include "src/shell/command_rows.h"

// delete_temp_file over IPC: the renderer removes an OCR temporary file it
// no longer needs; main thread.
namespace velquist_lib::commands::ocr_shared {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::ocr_shared
