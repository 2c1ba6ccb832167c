#pragma once

#include "src/shell/command_rows.h"

// native_ocr and native_ocr_supported_languages over IPC: a managed image read
// by the system OCR engine on a blocking thread; the engine's installed
// recognizer languages and the user's profile language; a runtime task.
namespace velquist_lib::commands::native_ocr {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::native_ocr
