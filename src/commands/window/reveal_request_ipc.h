#pragma once

#include "src/shell/invoke.h"

// Prepared reveals: this system has no prepared application reveal, so the
// prepare commands only check their arguments and the commit always fails;
// windows are revealed by the show and reveal commands instead.
namespace velquist_lib::command_wrappers {

// {"trigger", "requiresKeyboardFocus"}: null for a capsule trigger source,
// else "Unknown capsule trigger source '{trigger}'".
void prepare_capsule_reveal_request(shell::Invoke call);
// {"label", "revealIntent", "requiresKeyboardFocus"}: null.
void prepare_light_window_reveal_request(shell::Invoke call);
// {"label", "preparedRevealRequest"}: "prepared application reveal is only available on macOS".
void commit_prepared_light_window_reveal(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
