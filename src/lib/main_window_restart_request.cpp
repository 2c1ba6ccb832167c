#include "src/lib/main_window_restart_request.h"

#include <fmt/format.h>

#include "src/application_actions/application_action_router.h"
#include "src/core/clock.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/platform/files.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"

namespace velquist_lib {

namespace rl = runtime_logging;

namespace {

constexpr std::string_view recovery_target = "velquist_lib::main_window_recovery";

void log(rl::SemanticLogKind kind, const std::string& message) {
  if (rl::semantic_kind_enabled(kind))
    rl::log_semantic_event_for_target(kind, recovery_target, message);
}

std::string_view destination_file_text(MainWindowDestination destination) {
  for (const auto& [value, text] : main_window_destination_texts) {
    if (value == destination) return text;
  }
  return "main";
}

std::string_view destination_log_name(MainWindowDestination destination) {
  switch (destination) {
    case MainWindowDestination::main:
      return "Main";
    case MainWindowDestination::history:
      return "History";
    case MainWindowDestination::capsule_settings:
      return "CapsuleSettings";
    case MainWindowDestination::capsule_selection_recovery:
      return "CapsuleSelectionRecovery";
    case MainWindowDestination::preferences:
      return "Preferences";
    case MainWindowDestination::ocr_settings:
      return "OcrSettings";
    case MainWindowDestination::translation_limit_settings:
      return "TranslationLimitSettings";
    case MainWindowDestination::clipboard_limit_settings:
      return "ClipboardLimitSettings";
    case MainWindowDestination::shortcuts:
      return "Shortcuts";
  }
  return "Main";
}

}  // namespace

std::string main_window_restart_intent_text(const MainWindowRestartIntent& intent) {
  const std::string destination =
      intent.destination ? fmt::format("\"{}\"", destination_file_text(*intent.destination))
                         : std::string("null");
  return fmt::format(
      R"({{"schema_version":{},"created_at_ms":{},"attempt":{},"show_main_window":{},"destination":{}}})",
      intent.schema_version, intent.created_at_ms, intent.attempt, intent.show_main_window,
      destination);
}

std::string main_window_destination_log_text(
    const std::optional<MainWindowDestination>& destination) {
  return destination ? fmt::format("Some({})", destination_log_name(*destination))
                     : std::string("None");
}

core::Status write_main_window_restart_request(
    main_window_recovery::MainWindowRecoveryState& state,
    const core::Result<std::filesystem::path>& runtime_dir, std::uint64_t now_unix_ms,
    bool show_main_window, std::optional<MainWindowDestination> destination,
    std::string_view source) {
  if (state.started_by_recovery_restart() || state.application_exiting() ||
      !state.claim_restart_request()) {
    return core::fail(std::string(restart_unavailable_text));
  }
  auto written = [&]() -> core::Status {
    if (!runtime_dir) return core::fail(runtime_dir.error());
    if (auto made = platform::create_folder_all(*runtime_dir); !made) {
      return core::fail("create main-window runtime dir: " + made.error().text());
    }
    const MainWindowRestartIntent intent{1, now_unix_ms, 1, show_main_window, destination};
    const std::string bytes = main_window_restart_intent_text(intent);
    if (auto stored =
            platform::write_file(*runtime_dir / main_window_restart_intent_file_name, bytes);
        !stored) {
      return core::fail("persist main-window restart intent: " + stored.error().text());
    }
    return {};
  }();
  if (!written) {
    state.release_restart_request();
    return written;
  }
  log(rl::SemanticLogKind::degraded,
      fmt::format("[main-window-recovery] requesting controlled restart source={} show_main={} "
                  "destination={}",
                  source, show_main_window, main_window_destination_log_text(destination)));
  return {};
}

core::Status request_main_window_restart(shell::App& app, bool show_main_window,
                                         std::optional<MainWindowDestination> destination,
                                         std::string_view source) {
  auto* state = app.try_state<main_window_recovery::MainWindowRecoveryState>();
  if (state == nullptr) return core::fail(std::string(restart_unavailable_text));
  core::Result<std::filesystem::path> runtime_dir = [&]() -> core::Result<std::filesystem::path> {
    return TRY(desktop_app_identity::resolve_storage_layout()).runtime;
  }();
  const std::int64_t now = core::system_clock().unix_ms();
  TRY(write_main_window_restart_request(*state, runtime_dir,
                                        now < 0 ? 0 : static_cast<std::uint64_t>(now),
                                        show_main_window, destination, source));
  app.restart();
  return {};
}

MainWindowRecoveryChoice choose_main_window_recovery(
    bool main_window_shown, const core::Result<std::optional<MainWindowDestination>>& router) {
  std::optional<MainWindowDestination> destination;
  if (router) {
    destination = *router;
  } else {
    log(rl::SemanticLogKind::terminal_failure,
        "[main-window-recovery] failed to read recovery destination: " + router.error());
  }
  const bool show = main_window_shown || destination.has_value();
  if (!destination && show) destination = MainWindowDestination::main;
  return {show, destination};
}

void handle_main_window_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.window_label != "main" || event.kind != shell::WindowEventKind::destroyed) return;
  auto* state = app.try_state<main_window_recovery::MainWindowRecoveryState>();
  const bool shown = state != nullptr && state->main_window_shown();
  // The page the router is delivering (or its current action's) is where the user was.
  core::Result<std::optional<MainWindowDestination>> router =
      std::optional<MainWindowDestination>();
  if (auto* actions = app.try_state<application_actions::ApplicationActionRouter>()) {
    auto found = actions->recovery_destination();
    if (!found) {
      router = core::fail(found.error());
    } else if (*found) {
      router = std::optional<MainWindowDestination>(static_cast<MainWindowDestination>(**found));
    }
  }
  const MainWindowRecoveryChoice choice = choose_main_window_recovery(shown, router);
  if (auto requested = request_main_window_restart(app, choice.show_main_window, choice.destination,
                                                   "unexpected_destroy");
      !requested) {
    log(rl::SemanticLogKind::terminal_failure,
        "[main-window-recovery] unexpected destroy recovery failed: " + requested.error());
  }
}

}  // namespace velquist_lib
