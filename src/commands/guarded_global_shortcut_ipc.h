#pragma once

#include "src/shell/command_rows.h"

// register_guarded_global_shortcut {shortcut, handler, translationPanelIntent?}
// over IPC, on the main thread.
namespace velquist_lib::commands::guarded_global_shortcut {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::guarded_global_shortcut
