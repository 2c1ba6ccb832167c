#pragma once

#include "src/shell/invoke.h"

// The animation commands: a light window sliding to a position, a window's
// size stepping to a target, and a height change that keeps the width.
namespace velquist_lib::command_wrappers {

// Asynchronous: null once the window stands at the end position; the
// cancellation text when a newer animation or an ended highlight session
// stopped it; "Window '{label}' not found"; the window layer's text.
void animate_light_window_position(shell::Invoke call);
// Asynchronous: null once every step has been queued to the main thread.
void animate_window_size(shell::Invoke call);
// Main thread: the logical height, the width kept.
void auto_resize_height(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
