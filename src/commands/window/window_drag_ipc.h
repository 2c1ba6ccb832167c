#pragma once

#include "src/shell/invoke.h"

// start_window_drag: moves the calling window with the mouse until the left
// button is released. Answers null at once; the drag runs on its own thread.
namespace velquist_lib::command_wrappers {

void start_window_drag(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
