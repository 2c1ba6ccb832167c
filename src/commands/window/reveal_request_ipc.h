#pragma once

#include "src/shell/command_rows.h"

// Prepared reveals: this system has no prepared application reveal, so the
// prepare commands only check their arguments and the commit always fails;
// windows are revealed by the show and reveal commands instead. Main thread.
//
// prepare_capsule_reveal_request {"trigger", "requiresKeyboardFocus"}: null
// for a capsule trigger source, else "Unknown capsule trigger source
// '{trigger}'". prepare_light_window_reveal_request {"label", "revealIntent",
// "requiresKeyboardFocus"}: null. commit_prepared_light_window_reveal
// {"label", "preparedRevealRequest"}: "prepared application reveal is only
// available on macOS".
namespace velquist_lib::commands::window::reveal_request {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::reveal_request
