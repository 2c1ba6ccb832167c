#pragma once

#include "src/shell/command_rows.h"

// The renderer's requests to place and reveal a light window: unguarded for
// any label, lifecycle-guarded for the shared capsule host only. Main thread.
//
// show_light_window {"label", "topmost"?, "revealIntent"?,
// "requiresKeyboardFocus"?}: the show's lifecycle snapshot.
// position_and_reveal_light_window {"label", "width", "height", "x", "y",
// "commitReveal", "preparedRevealRequest"?, "diagnostics"?}: the lifecycle
// snapshot. position_and_reveal_light_window_if_lifecycle_current: as above
// for "capsule" with "expectedVersion", "expectedIntent", "revealIntent"?,
// "requiresKeyboardFocus"?: the snapshot, null when stale.
// set_light_window_geometry_if_lifecycle_current {"label" "capsule",
// "width", "height", "x", "y", "expectedVersion", "expectedIntent",
// "diagnostics"?}: true when applied and still current.
namespace velquist_lib::commands::window::light_window_reveal {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::light_window_reveal
