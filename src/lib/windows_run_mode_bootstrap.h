#pragma once

#include "src/client_kv_store/store_files.h"
#include "src/core/result.h"
#include "src/lib/product_runtime_activation.h"

namespace shell {
class App;
}  // namespace shell

// The start's platform pre-activation: settles whether this process keeps
// the primary role and, when it does, brings up the product runtime (the
// tray icon, the input hooks with the selection pipeline behind them, the
// translation panel's foreground observer). Runs on the main thread, once,
// from the setup sequence before any window exists.
namespace velquist_lib {

enum class RunModeBootstrapOutcome {
  // This process keeps its role: the start goes on.
  continue_start,
  // The role went to another instance: the setup ends here with success.
  stop,
};

// The input hooks and the selection pipeline are states every later step and
// command may look up, so they are managed in every start (upgrade acceptance
// included), whether or not the product runtime comes up.
void manage_input_hook_states(shell::App& app);

// Needs manage_input_hook_states first. Fails with the text the setup fails
// with; tray_failure says what a tray icon that cannot be made does to this
// process's activation as the primary.
core::Result<RunModeBootstrapOutcome> bootstrap_windows_run_mode(
    shell::App& app, const client_kv_store::ConfigDirResolver& config_dir,
    TrayFailure tray_failure);

}  // namespace velquist_lib
