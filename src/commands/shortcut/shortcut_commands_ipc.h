#pragma once

#include "src/shell/invoke.h"

// The shortcut injection commands over IPC.
namespace velquist_lib::command_wrappers {

void simulate_keyboard_shortcut(shell::Invoke call);
void hide_and_simulate_shortcut(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
