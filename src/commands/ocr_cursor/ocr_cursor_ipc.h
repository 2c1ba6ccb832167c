#pragma once

#include "src/shell/command_rows.h"

// The cursor's OCR over IPC: ocr_cursor_capture (the text under the cursor
// by native OCR, a runtime task that blocks while it captures and waits),
// and the extension road's screenshot_cursor_region (the region as a managed
// image with its projection) and finalize_cursor_region_ocr_managed (an
// extension's blocks hit-tested), both on the blocking pool.
namespace velquist_lib::commands::ocr_cursor {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::ocr_cursor
