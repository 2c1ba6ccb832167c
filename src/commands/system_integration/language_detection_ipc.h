#pragma once

#include "src/shell/command_rows.h"

// detect_language over IPC: the system's detector names the language of a
// text; main thread, any window.
namespace velquist_lib::commands::system_integration::language_detection {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::system_integration::language_detection
