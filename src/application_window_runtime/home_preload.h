#pragma once

#include "src/shell/invoke.h"

// The native side of the renderer's home preload deadline.
namespace velquist_lib::command_wrappers {

// await_home_preload_deadline: answers null 15 s after the call, on the
// window runtime's timers (a hand-driven queue in tests); no thread waits.
void await_home_preload_deadline(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
