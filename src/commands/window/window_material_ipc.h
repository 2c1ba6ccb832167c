#pragma once

#include "src/shell/invoke.h"

// The native material of the windows over IPC: the process's backdrop mode,
// a live re-tint of a window's acrylic, and the capsule host's material,
// corners and shadow for the light windows.
namespace velquist_lib::command_wrappers {

// "acrylic" or "solid".
void get_windows_backdrop_mode(shell::Invoke call);
// null; "window '{label}' not found"; the handle's text.
void set_acrylic_tint(shell::Invoke call);
// The material in place, "acrylic" or "solid".
void set_light_window_host_visual_state(shell::Invoke call);
// Refused in every build.
void set_mini_diagnostic_acrylic(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
