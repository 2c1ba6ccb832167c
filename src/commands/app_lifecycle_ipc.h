#pragma once

#include "src/shell/command_rows.h"

// The app lifecycle commands over IPC; main thread. The readiness and
// upgrade-acceptance commands are the main window's only (the calling
// webview's label must be "main"): storage_ready, main_window_ready
// {notificationTitle, notificationBody}, upgrade_acceptance_active,
// upgrade_acceptance_startup_progress {owner} and
// upgrade_acceptance_startup_failed {failureCode, detail?}. quit_app and
// restart_app answer null and end the loop.
namespace velquist_lib::commands::app_lifecycle {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::app_lifecycle
