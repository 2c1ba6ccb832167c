#pragma once

#include "src/shell/command_rows.h"

// native_ocr_supported_languages over IPC: the system OCR engine's installed
// recognizer languages and the user's profile language; a runtime task.
namespace velquist_lib::commands::native_ocr {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::native_ocr
