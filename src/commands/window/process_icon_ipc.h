#pragma once

#include <string_view>

#include "src/shell/invoke.h"

// An executable's icon for the pages: the shell's icon of a file as a
// 32 x 32 RGBA PNG in Base64 (no "data:" prefix), or null.
namespace velquist_lib::command_wrappers {

// Only local absolute paths ("C:\..." or "C:/..."): a network path would
// make the shell reach out (and sign in) to another machine just to draw
// an icon, and a relative one depends on the current folder.
bool is_local_absolute_path(std::string_view path);

// {path}: the Base64 PNG, or null when there is no icon (also for an
// empty, relative or network path). Renders on a blocking-pool thread.
void get_process_icon(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
