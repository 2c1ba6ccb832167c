#pragma once

#include "src/shell/command_rows.h"

// The main window's run-mode commands: the snapshot, the save-only
// preference change and the abort of a pending transition on the main thread;
// the begin and the commit of a transition on the blocking pool. Refused to
// every other window.
namespace velquist_lib::commands::windows_run_mode {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::windows_run_mode
