#pragma once

#include "src/shell/command_rows.h"

// The renderer's lifecycle-guarded window requests and the published
// lifecycle read; main thread. The target need not be the calling window.
//
// hide_window_if_lifecycle_current {"label", "expectedVersion",
// "expectedIntent"}: null, whether it hid the window or the request was
// stale. activate_window_if_lifecycle_current (same arguments): true when
// activated and still current afterwards, false when stale.
// get_window_lifecycle_state {"label"}: the published lifecycle snapshot;
// never creates an entry.
namespace velquist_lib::commands::window::lifecycle_guarded {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::lifecycle_guarded
