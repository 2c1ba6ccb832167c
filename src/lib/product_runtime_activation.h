#pragma once

#include "src/client_kv_store/store_files.h"
#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// The product runtime is what reaches out of the program's own windows: the
// "main-tray" icon, the input hooks and the translation panel's foreground
// observer. Only the primary instance runs it; it comes up once the start-up
// knows this process keeps that role.
namespace velquist_lib {

// What a tray icon that cannot be made does to the activation. A transition
// child ends its activation, so the process it would replace takes the
// program back with its own tray, and so does a start that stays hidden,
// which the icon is the only way into; a process with no one to hand the
// program to and a window to show (a visible start, a restore after a failed
// handoff) runs on without the icon rather than not at all, as it does with
// app.disableTray.
enum class TrayFailure { ends_activation, runs_without_tray };

// Puts the tray icon up (none when app.disableTray is true; a failed read of
// it keeps the tray), registers the foreground observer when asked, gives the
// hooks the stored capsule settings ("capsule.config" in the settings store;
// the defaults when it cannot be read), then starts the input hooks (they
// must be managed). A second call makes no second icon; otherwise not
// idempotent beyond what the observer and the hooks guard: callers activate
// once. Main thread.
core::Status activate_product_runtime(shell::App& app,
                                      const client_kv_store::ConfigDirResolver& config_dir,
                                      bool register_foreground_observer,
                                      TrayFailure on_tray_failure);

// Stops the input hooks (waiting up to 2 s for their threads, polled every
// 10 ms), then takes the "main-tray" icon down; true when an icon went.
// Main thread.
core::Result<bool> stop_product_runtime(shell::App& app);

}  // namespace velquist_lib
