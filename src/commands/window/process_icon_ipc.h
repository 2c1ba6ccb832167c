#pragma once

#include <string_view>

#include "src/shell/command_rows.h"

// An executable's icon for the pages: get_process_icon {path} answers the
// shell's icon of the file as a 32 x 32 RGBA PNG in Base64 (no "data:"
// prefix), or null when there is none (also for an empty, relative or
// network path). Renders on a blocking-pool thread.
namespace velquist_lib::commands::window::process_icon {

// Only local absolute paths ("C:\..." or "C:/..."): a network path would
// make the shell reach out (and sign in) to another machine just to draw
// an icon, and a relative one depends on the current folder. A NUL would
// end the name early: no such path is one.
bool is_local_absolute_path(std::string_view path);

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::process_icon
