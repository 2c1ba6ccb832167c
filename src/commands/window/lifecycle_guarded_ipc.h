#pragma once

#include "src/shell/invoke.h"

// The renderer's lifecycle-guarded window requests and the published
// lifecycle read. The target need not be the calling window.
namespace velquist_lib::command_wrappers {

// {"label", "expectedVersion", "expectedIntent"}: null, whether it hid the
// window or the request was stale. Main thread.
void hide_window_if_lifecycle_current(shell::Invoke call);
// {"label", "expectedVersion", "expectedIntent"}: true when activated and still
// current afterwards, false when stale. Main thread.
void activate_window_if_lifecycle_current(shell::Invoke call);
// {"label"}: the published lifecycle snapshot; never creates an entry.
void get_window_lifecycle_state(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
