#pragma once

#include "src/shell/command_rows.h"

// start_window_drag: moves the calling window with the mouse until the left
// button is released. Answers null at once; the drag runs on its own thread.
// Main thread.
namespace velquist_lib::commands::window::window_drag {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::window_drag
