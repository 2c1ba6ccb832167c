#pragma once

#include "src/client_kv_store/store_files.h"
#include "src/core/result.h"
#include "src/shell/app.h"

// The product runtime is what reaches out of the program's own windows: the
// input hooks and the translation panel's foreground observer. Only the
// primary instance runs it; it comes up once the start-up knows this process
// keeps that role.
namespace velquist_lib {

// Registers the foreground observer when asked, gives the hooks the stored
// capsule settings ("capsule.config" in the settings store; the defaults when
// it cannot be read), then starts the input hooks (they must be managed). Not
// idempotent by itself beyond what the observer and the hooks guard: callers
// activate once.
core::Status activate_product_runtime(shell::App& app,
                                      const client_kv_store::ConfigDirResolver& config_dir,
                                      bool register_foreground_observer);

// Stops the input hooks (waiting up to 2 s for their threads, polled every
// 10 ms), then takes the "main-tray" icon down; true when an icon went.
// Main thread.
core::Result<bool> stop_product_runtime(shell::App& app);

}  // namespace velquist_lib
