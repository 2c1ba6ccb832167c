#pragma once

#include "src/shell/command_rows.h"

// capture_region_translation_frame and reset_region_translation_frame_history
// over IPC: one frame of a watched region with its scores, and the end of a
// session's frame history; both on the main thread.
namespace velquist_lib::commands::region_translation {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::region_translation
