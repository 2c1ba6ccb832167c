#include "src/app_lifecycle/app_lifecycle.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "src/app_lifecycle/startup_visibility_services.h"
#include "src/application_window_runtime/secondary_window_lifecycle.h"
#include "src/application_window_runtime/startup_webview_lines.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/platform/environment.h"
#include "src/platform/http_client.h"
#include "src/platform/language_detection.h"
#include "src/post_ready_maintenance/post_ready_maintenance.h"
#include "src/runtime_logging/async_log_writer.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/startup_diagnostics/startup_trace.h"
#include "src/startup_visibility/startup_visibility_commit.h"
#include "src/startup_visibility/startup_visibility_state.h"
#include "src/upgrade_acceptance/upgrade_acceptance_report.h"
#include "src/webview_liveness/webview_process_scan.h"
#include "src/window_behaviour/window_state_saver.h"
#include "src/windows_run_mode/single_instance_owner.h"

namespace velquist_lib::commands::app_lifecycle {

namespace sd = startup_diagnostics;
using application_window_runtime::webview_runtime_log_target;

namespace {

constexpr std::string_view foreground_denied_prefix = "main window failed to become foreground:";

core::Json main_window_ready_error(const std::string& message) {
  const std::string_view code = message.starts_with(foreground_denied_prefix)
                                    ? "main_window_foreground_activation_denied"
                                    : "startup_visibility_failed";
  return core::Json{{"code", code},
                    {"operation", "main_window_ready"},
                    {"stage", "startup_visibility"},
                    {"message", message}};
}

// What a person's first action would otherwise load on its way (the HTTP
// library, some 20 ms; the language detector's models). Nothing is sent,
// shown or logged for it. Blocks on the loader.
void warm_first_action_road() {
  platform::prepare_language_detector();
  platform::http::prepare_transfer_library();
}

// Once, on the blocking pool: nobody waits for it. The first action's
// warm-up follows the maintenance, so the module scan lists what the start
// loaded, as it did before the warm-up.
void start_post_ready_maintenance(shell::App& app, MainPanelReadiness& readiness) {
  if (readiness.post_ready_maintenance_started.exchange(true)) return;
  auto layout = desktop_app_identity::resolve_storage_layout();
  if (!layout) {
    runtime_logging::log_semantic_event(
        runtime_logging::SemanticLogKind::degraded,
        "[logs] post-ready maintenance skipped: client logs dir unavailable: " + layout.error());
    app.runtime().spawn_blocking(warm_first_action_road);
    return;
  }
  const bool acceptance = process_upgrade_acceptance_session().get() != nullptr;
  app.runtime().spawn_blocking([logs = layout->logs, acceptance] {
    post_ready_maintenance::run_post_ready_native_maintenance(logs, acceptance);
    warm_first_action_road();
  });
}

core::Status commit_startup_visibility(shell::App& app, MainPanelReadiness& readiness,
                                       std::string_view notification_title,
                                       std::string_view notification_body) {
  namespace commit = startup_visibility_commit;
  commit::CommitServices services = commit::app_commit_services(app);
  services.after_ready = [&app, &readiness] {
    (void)sd::record_startup_trace_phase(sd::StartupPhase::main_ready);
    start_post_ready_maintenance(app, readiness);
  };
  auto* visibility = app.try_state<startup_visibility::StartupVisibilityState>();
  if (visibility == nullptr)
    return core::fail(std::string("startup visibility state is not initialized"));
  return commit::commit_startup_visibility(*visibility, services, notification_title,
                                           notification_body);
}

void mark_exiting(shell::App& app) {
  // A window still being made would hold the exit until its page times out.
  if (auto* secondary = app.try_state<application_window_runtime::SecondaryWindowLifecycle>()) {
    application_window_runtime::fail_running_secondary_windows_for_exit(*secondary);
  }
  if (auto* recovery = app.try_state<main_window_recovery::MainWindowRecoveryState>()) {
    recovery->mark_application_exiting();
  }
  // A start from now on is not handled by a program on its way out.
  if (auto* owner = app.try_state<windows_run_mode::SingleInstanceOwnerState>())
    owner->stop_routing_launches();
}

// The placement of every window, kept for the next start.
void save_window_states(shell::App& app, std::string_view failure_prefix) {
  auto* saver = app.try_state<window::WindowStateSaver>();
  if (saver == nullptr) return;
  const auto& save = saver->save_all ? saver->save_all : saver->save_now;
  if (!save) return;
  if (auto saved = save(app); !saved) {
    runtime_logging::log_semantic_event_for_target(runtime_logging::SemanticLogKind::degraded,
                                                   "velquist_lib",
                                                   std::string(failure_prefix) + saved.error());
  }
}

// Ends an upgrade-acceptance start once its report is written: the process
// ends without the exit event, so what the log writer still holds reaches the
// file first; a report that could not be written ends it with 2.
[[noreturn]] void end_upgrade_acceptance_start(const core::Status& written, int code) {
  runtime_logging::flush_runtime_log(runtime_logging::log_exit_shutdown_budget_ms);
  std::fflush(nullptr);
  if (!written) {
    std::fprintf(stderr, "upgrade_acceptance_report_failed:%s\n", written.error().c_str());
    std::fflush(stderr);
    std::_Exit(2);
  }
  std::_Exit(code);
}

// Every exit's common end: windows still being made fail with the exit text,
// the window states are saved, and the loop ends with 0.
void end_with_zero(shell::App& app) {
  mark_exiting(app);
  save_window_states(app, "[window-state] save before exit failed: ");
  app.exit(0);
}

}  // namespace

void prepare_application_exit(shell::App& app) {
  namespace rl = runtime_logging;
  const std::uint32_t pid = platform::current_process_id();
  auto log = [](rl::SemanticLogKind kind, const std::string& text) {
    rl::log_semantic_event_for_target(kind, webview_runtime_log_target, text);
  };
  if (rl::semantic_kind_enabled(rl::SemanticLogKind::lifecycle)) {
    log(rl::SemanticLogKind::lifecycle,
        fmt::format("[webview-lifecycle] event=exit_requested state=observed appPid={}", pid));
  }
  // The scan reads the whole process table: only when someone traces it.
  if (rl::log_enabled(rl::LogLevel::trace, webview_runtime_log_target)) {
    auto scan = webview_liveness::scan_webview2_processes();
    auto listed = scan ? webview_liveness::serialize_webview_process_snapshot(scan->processes)
                       : core::Result<std::string>(core::fail(scan.error()));
    if (listed) {
      log(rl::SemanticLogKind::hot_path,
          fmt::format("[webview-lifecycle] event=exit_requested state=captured appPid={} "
                      "appStartedAtSecs={} processCount={} truncated={} processes={}",
                      scan->app_pid, scan->app_started_at_secs, scan->processes.size(),
                      scan->truncated, *listed));
    } else {
      log(rl::SemanticLogKind::step,
          fmt::format("[webview-lifecycle] event=exit_requested state=snapshot_failed appPid={} "
                      "error={}",
                      pid, listed.error()));
    }
  }
  end_with_zero(app);
}

core::Json quit_app(shell::App& app) {
  prepare_application_exit(app);
  return nullptr;
}

void prepare_session_end_exit(shell::App& app) {
  const std::uint32_t pid = platform::current_process_id();
  VQ_LOG_SEMANTIC(runtime_logging::SemanticLogKind::lifecycle,
                  "[webview-lifecycle] event=exit_requested state=observed appPid={}", pid);
  if (auto processes = app.browser_processes(); !processes) {
    VQ_LOG_SEMANTIC(
        runtime_logging::SemanticLogKind::degraded,
        "[webview-lifecycle] event=exit_requested state=snapshot_failed appPid={} error={}", pid,
        processes.error());
  }
  end_with_zero(app);
}

core::Json restart_app(shell::App& app) {
  mark_exiting(app);
  save_window_states(app, "[window-state] save before restart failed: ");
  app.restart();
  return nullptr;
}

std::string main_window_only_text(std::string_view command, std::string_view caller_label) {
  return std::string(command) +
         " is only available to the main window; caller=" + std::string(caller_label);
}

core::Result<core::Json> storage_ready(std::string_view caller_label,
                                       UpgradeAcceptanceSession* acceptance) {
  if (caller_label != "main")
    return core::fail(main_window_only_text("storage_ready", caller_label));
  if (acceptance != nullptr) {
    auto written = write_upgrade_acceptance_report(
        acceptance->root(), UpgradeAcceptanceStage::startup, UpgradeAcceptanceStatus::passed,
        std::nullopt, std::nullopt, acceptance->durable_root_relative());
    end_upgrade_acceptance_start(written, 0);
  }
  // A full trace has recorded the start already; a page that reports its
  // storage again (every reload does) is not failed for it.
  if (auto recorded = sd::record_startup_trace_phase(sd::StartupPhase::storage_ready);
      !recorded && recorded.error() != sd::startup_trace_full_text) {
    return core::fail(std::move(recorded).error());
  }
  return nullptr;
}

core::Result<core::Json, core::Json> main_window_ready(shell::App& app,
                                                       MainPanelReadiness& readiness,
                                                       std::string_view caller_label,
                                                       std::string_view notification_title,
                                                       std::string_view notification_body) {
  if (caller_label != "main") {
    return core::fail(core::Json(main_window_only_text("main_window_ready", caller_label)));
  }
  // The commit runs on the window thread, which is this one: inline.
  if (auto committed =
          commit_startup_visibility(app, readiness, notification_title, notification_body);
      !committed) {
    return core::fail(main_window_ready_error(committed.error()));
  }
  readiness.ready->store(true, std::memory_order_release);
  return nullptr;
}

core::Result<core::Json> upgrade_acceptance_active(std::string_view caller_label,
                                                   UpgradeAcceptanceSession* acceptance) {
  if (caller_label != "main") {
    return core::fail(main_window_only_text("upgrade_acceptance_active", caller_label));
  }
  if (acceptance == nullptr) return false;
  TRY(write_upgrade_acceptance_report(
      acceptance->root(), UpgradeAcceptanceStage::startup, UpgradeAcceptanceStatus::started,
      std::nullopt, std::string("completedStorageOwners="), acceptance->durable_root_relative()));
  return true;
}

core::Result<core::Json> upgrade_acceptance_startup_progress(std::string_view caller_label,
                                                             std::string_view owner,
                                                             UpgradeAcceptanceSession* acceptance) {
  if (caller_label != "main") {
    return core::fail(main_window_only_text("upgrade_acceptance_startup_progress", caller_label));
  }
  if (std::find(upgrade_acceptance_storage_owners.begin(), upgrade_acceptance_storage_owners.end(),
                owner) == upgrade_acceptance_storage_owners.end()) {
    return core::fail(std::string("upgrade_acceptance_storage_owner_invalid"));
  }
  if (acceptance == nullptr) return nullptr;
  const std::vector<std::string> owners = acceptance->complete_storage_owner(owner);
  TRY(write_upgrade_acceptance_report(
      acceptance->root(), UpgradeAcceptanceStage::startup, UpgradeAcceptanceStatus::started,
      std::nullopt, "completedStorageOwners=" + fmt::format("{}", fmt::join(owners, ",")),
      acceptance->durable_root_relative()));
  return nullptr;
}

core::Result<core::Json> upgrade_acceptance_startup_failed(std::string_view caller_label,
                                                           std::string_view failure_code,
                                                           const std::optional<std::string>& detail,
                                                           UpgradeAcceptanceSession* acceptance) {
  if (caller_label != "main") {
    return core::fail(main_window_only_text("upgrade_acceptance_startup_failed", caller_label));
  }
  if (std::find(upgrade_acceptance_failure_codes.begin(), upgrade_acceptance_failure_codes.end(),
                failure_code) == upgrade_acceptance_failure_codes.end()) {
    return core::fail(std::string("upgrade_acceptance_failure_code_invalid"));
  }
  if (detail && (detail->size() > max_upgrade_acceptance_failure_detail_bytes ||
                 detail->find('\0') != std::string::npos)) {
    return core::fail(std::string("upgrade_acceptance_failure_detail_invalid"));
  }
  if (acceptance == nullptr) return nullptr;
  auto written = write_upgrade_acceptance_report(
      acceptance->root(), UpgradeAcceptanceStage::startup, UpgradeAcceptanceStatus::failed,
      std::string(failure_code), detail, acceptance->durable_root_relative());
  runtime_logging::log_semantic_event(
      runtime_logging::SemanticLogKind::terminal_failure,
      "[upgrade-acceptance] startup failed code=" + std::string(failure_code));
  end_upgrade_acceptance_start(written, 1);
}

}  // namespace velquist_lib::commands::app_lifecycle
