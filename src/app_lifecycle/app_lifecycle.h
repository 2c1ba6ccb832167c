#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/upgrade_acceptance/upgrade_acceptance.h"

namespace shell {
class App;
}  // namespace shell

// The main window's two readiness signals. Main thread.
namespace velquist_lib::commands::app_lifecycle {

// Whether the main panel has rendered: false at start, set once by a
// successful main_window_ready. The recovery watchdog reads the flag from a
// thread that may outlive the app, so it shares it. Registered before build.
struct MainPanelReadiness {
  std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
  // The post-ready maintenance (and the first action's warm-up after it)
  // starts once, at the first ready panel.
  std::atomic<bool> post_ready_maintenance_started{false};
};

// "{command} is only available to the main window; caller={label}".
std::string main_window_only_text(std::string_view command, std::string_view caller_label);

// The renderer's storage is open. Under upgrade acceptance (session set) the
// run ends here: report "startup"/"passed" and exit 0, or print
// "upgrade_acceptance_report_failed:{error}" and exit 2; no reply is sent.
// Otherwise records the trace phase "storage_ready"; its error text fails
// the command, except for a trace that is full: that answers null.
core::Result<core::Json> storage_ready(std::string_view caller_label,
                                       UpgradeAcceptanceSession* acceptance);

// The main panel has rendered: commits the start-up visibility and sets the
// main-panel-ready flag. The error is {code, operation, stage, message}.
core::Result<core::Json, core::Json> main_window_ready(shell::App& app,
                                                       MainPanelReadiness& readiness,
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

// The orderly exit with code 0 that every request to end runs on the main
// thread (the tray's Quit, the installer's exit signal and its forwarded
// "--velquist-installer-exit"): logs the request (with the webview processes
// alive when the webview runtime is traced), fails the windows still being
// made, saves the window state and ends the event loop.
void prepare_application_exit(shell::App& app);

// The system asking the program to end (the session ending, an installer's
// Restart Manager): logs it with the browser's processes, then the same
// orderly exit with code 0. Main thread.
void prepare_session_end_exit(shell::App& app);

// restart_app: marks the application as exiting, saves the window states (a
// failure is logged) and asks the shell to restart: after the exit work the
// program starts again with the same arguments.
core::Json restart_app(shell::App& app);

// The storage owners whose start-up the main window reports in an acceptance run.
inline constexpr std::array<std::string_view, 6> upgrade_acceptance_storage_owners{
    "local", "sqlite", "settings", "instances", "credentials", "capabilityInstances"};
inline constexpr std::array<std::string_view, 2> upgrade_acceptance_failure_codes{
    "upgrade_acceptance_renderer_bootstrap_failed",
    "upgrade_acceptance_storage_initialization_failed"};
inline constexpr std::size_t max_upgrade_acceptance_failure_detail_bytes = 2048;

// The main window finished one storage owner's start-up: the report lists
// every finished owner so far. Nothing happens outside an acceptance run.
core::Result<core::Json> upgrade_acceptance_startup_progress(std::string_view caller_label,
                                                             std::string_view owner,
                                                             UpgradeAcceptanceSession* acceptance);

// The renderer's start-up failed: in an acceptance run the report says so and
// the process ends with 1 (2 when the report cannot be written).
core::Result<core::Json> upgrade_acceptance_startup_failed(std::string_view caller_label,
                                                           std::string_view failure_code,
                                                           const std::optional<std::string>& detail,
                                                           UpgradeAcceptanceSession* acceptance);

}  // namespace velquist_lib::commands::app_lifecycle
