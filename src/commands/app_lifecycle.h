#pragma once

#include <string_view>

#include "src/shell/app.h"
#include "src/core/json.h"
#include "src/core/result.h"
#include "src/upgrade_acceptance/upgrade_acceptance.h"

// The main window's two readiness signals. Main thread.
namespace velquist_lib::commands::app_lifecycle {

// "{command} is only available to the main window; caller={label}".
std::string main_window_only_text(std::string_view command, std::string_view caller_label);

// The renderer's storage is open. Under upgrade acceptance (session set) the
// run ends here: report "startup"/"passed" and exit 0, or print
// "upgrade_acceptance_report_failed:{error}" and exit 2; no reply is sent.
// Otherwise records the trace phase "storage_ready"; its error text fails
// the command.
core::Result<core::Json> storage_ready(std::string_view caller_label,
                                       UpgradeAcceptanceSession* acceptance);

// The main panel has rendered: commits the start-up visibility and sets the
// main-panel-ready flag. The error is {code, operation, stage, message}.
core::Result<core::Json, core::Json> main_window_ready(shell::App& app,
                                                       std::string_view caller_label,
                                                       std::string_view notification_title,
                                                       std::string_view notification_body);

// Whether an upgrade-acceptance run is active; when it is, the report says
// the start has begun (stage "startup", status "started") before answering.
core::Result<core::Json> upgrade_acceptance_active(std::string_view caller_label,
                                                   UpgradeAcceptanceSession* acceptance);

// quit_app: logs the request, records the browser's processes, marks the
// application as exiting, saves the window states (a failure is logged) and
// asks the shell to exit with code 0; the exit work follows in the loop.
core::Json quit_app(shell::App& app);

// restart_app: marks the application as exiting, saves the window states (a
// failure is logged) and asks the shell to restart: after the exit work the
// program starts again with the same arguments.
core::Json restart_app(shell::App& app);

// Set once by a successful main_window_ready; any thread.
bool main_panel_ready();

}  // namespace velquist_lib::commands::app_lifecycle
