#pragma once

#include "src/shell/command_rows.h"

// The window readiness reports over IPC, main thread. The caller's label is
// the calling webview's.
namespace velquist_lib::commands::window_readiness {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window_readiness
