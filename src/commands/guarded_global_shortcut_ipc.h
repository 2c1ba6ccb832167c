#pragma once

#include "src/shell/invoke.h"

// register_guarded_global_shortcut {shortcut, handler, translationPanelIntent?} over IPC.
namespace velquist_lib::command_wrappers {

void register_guarded_global_shortcut(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
