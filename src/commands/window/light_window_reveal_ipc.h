#pragma once

#include "src/shell/invoke.h"

// The renderer's requests to place and reveal a light window: unguarded for
// any label, lifecycle-guarded for the shared capsule host only.
namespace velquist_lib::command_wrappers {

// {"label", "topmost"?, "revealIntent"?, "requiresKeyboardFocus"?}: the
// show's lifecycle snapshot. Main thread.
void show_light_window(shell::Invoke call);
// {"label", "width", "height", "x", "y", "commitReveal", "preparedRevealRequest"?,
//  "diagnostics"?}: the lifecycle snapshot. Main thread.
void position_and_reveal_light_window(shell::Invoke call);
// As above for "capsule" with "expectedVersion", "expectedIntent",
// "revealIntent"?, "requiresKeyboardFocus"?: the snapshot, null when stale.
void position_and_reveal_light_window_if_lifecycle_current(shell::Invoke call);
// {"label" "capsule", "width", "height", "x", "y", "expectedVersion",
//  "expectedIntent", "diagnostics"?}: true when applied and still current.
void set_light_window_geometry_if_lifecycle_current(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
