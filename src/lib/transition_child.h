#pragma once

#include "src/client_kv_store/store_files.h"
#include "src/lib/windows_run_mode_bootstrap.h"
#include "src/windows_run_mode/windows_run_mode_state.h"

namespace shell {
class App;
}  // namespace shell

// A process started by a running instance in the other run mode: it proves
// itself to that parent over the run-mode protocol, takes the single-instance
// mutex over under the parent's control, brings the product runtime up and,
// once the parent is gone, goes on with the start as its replacement. Any
// failure is logged and ends this process with code 0; the parent learns of
// it from the handshake and keeps running.
namespace velquist_lib {

// Runs on the setup thread and blocks it (at most about 50 s in all). stop:
// the application was asked to exit with code 0.
RunModeBootstrapOutcome run_transition_child(shell::App& app,
                                             windows_run_mode::WindowsRunModeState& state,
                                             const client_kv_store::ConfigDirResolver& config_dir);

}  // namespace velquist_lib
