#pragma once

#include "src/client_kv_store/store_files.h"
#include "src/runtime_logging/runtime_log_state.h"

// The log level a start begins with: "local.app.logLevel" of the local store
// when it holds a valid level, else warn under CI and info otherwise.
namespace velquist_lib {

// Reads local.json in the store folder. Every failure only leaves the level
// unconfigured, its text kept as the snapshot's local store error.
runtime_logging::RuntimeLogInputs read_startup_log_level_inputs(
    const client_kv_store::ConfigDirResolver& config_dir, bool ci_present);

// The initial runtime log configuration of this process.
runtime_logging::RuntimeLogSnapshot resolve_startup_runtime_log(
    const client_kv_store::ConfigDirResolver& config_dir, bool ci_present);

}  // namespace velquist_lib
