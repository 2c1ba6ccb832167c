#pragma once

#include "src/shell/command_rows.h"

// normalize_spatial_ocr_regions over IPC: a renderer's recognised blocks
// trimmed and clipped to their image; main thread, no state.
namespace velquist_lib::commands::ocr_shared::spatial_ocr {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::ocr_shared::spatial_ocr
