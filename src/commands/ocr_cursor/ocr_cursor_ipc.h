#pragma once

#include "src/shell/command_rows.h"

// ocr_cursor_capture over IPC: the text under the cursor by native OCR, as
// one CursorOcrResult; a task of the runtime that blocks while it captures
// and waits.
namespace velquist_lib::commands::ocr_cursor {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::ocr_cursor
