#pragma once

#include "src/shell/command_rows.h"

// The native material of the windows over IPC: the process's backdrop mode,
// a live re-tint of a window's acrylic, and the capsule host's material,
// corners and shadow for the light windows. Main thread.
//
// get_windows_backdrop_mode: "acrylic" or "solid". set_acrylic_tint {label,
// r, g, b, a}: null; "window '{label}' not found"; the handle's text.
// set_light_window_host_visual_state {materialEnabled, shadowEnabled}: the
// material in place, "acrylic" or "solid". set_mini_diagnostic_acrylic
// {enabled}: refused in every build.
namespace velquist_lib::commands::window::window_material {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::window_material
