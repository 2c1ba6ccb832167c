#pragma once

#include "src/shell/command_rows.h"

// The animation commands: a light window sliding to a position, a window's
// size stepping to a target, and a height change that keeps the width.
//
// animate_light_window_position: a thread of the blocking pool, held for the
// animation's duration; null once the window stands at the end position; the
// cancellation text when a newer animation or an ended highlight session
// stopped it; "Window '{label}' not found"; the window layer's text.
// animate_window_size: a runtime task; null once every step has been queued
// to the main thread. auto_resize_height: main thread; the logical height,
// the width kept.
namespace velquist_lib::commands::window::light_window_animation {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::light_window_animation
