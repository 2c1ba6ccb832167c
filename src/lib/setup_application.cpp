#include "src/lib/setup_application.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/application_actions/application_action_router.h"
#include "src/application_actions/application_action_vocabulary.h"
#include "src/autostart/autostart_maintenance.h"
#include "src/client_kv_store/store_entry_reader.h"
#include "src/client_sqlite/client_sqlite.h"
#include "src/desktop_app_identity/app_identity_facts.h"
#include "src/desktop_app_identity/deep_link_start_record.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/extension_audio/extension_audio_media_server.h"
#include "src/extension_processes/process_leftovers.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/lib/command_line_questions.h"
#include "src/lib/startup_consent.h"
#include "src/lib/startup_webview_creation.h"
#include "src/lib/windows_run_mode_bootstrap.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/managed_image/managed_image_startup_cleanup.h"
#include "src/managed_image/managed_image_store.h"
#include "src/owner_window_state/owner_window_state.h"
#include "src/pending_launches/extension_package_paths.h"
#include "src/pending_launches/pending_launch_batches.h"
#include "src/platform/desktop_control.h"
#include "src/platform/environment.h"
#include "src/platform/webview_background.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/startup_diagnostics/lifecycle_span.h"
#include "src/startup_diagnostics/startup_trace.h"
#include "src/startup_visibility/startup_visibility_decision.h"
#include "src/startup_visibility/startup_visibility_state.h"
#include "src/webview_liveness/main_window_event_log.h"
#include "src/webview_liveness/native_liveness_collector.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/ocr_window_flags.h"
#include "src/window_behaviour/translation_pinned_restore.h"
#include "src/window_behaviour/window_chrome.h"
#include "src/window_behaviour/window_handle.h"
#include "src/windows_run_mode/launch_classification.h"

namespace velquist_lib {

namespace sd = startup_diagnostics;
namespace rl = runtime_logging;
namespace sv = startup_visibility;

namespace {

// The windows whose taskbar class is not the default one, in catalogue order.
constexpr std::array<std::string_view, 3> taskbar_policy_windows{"translation", "capsule",
                                                                 "region-translation-toolbar"};

bool has_argument(const std::vector<std::string>& args, std::string_view wanted) {
  return std::any_of(args.begin(), args.end(),
                     [wanted](const std::string& arg) { return arg == wanted; });
}

core::Result<std::filesystem::path> settings_store_path(const SetupContext& context) {
  if (!context.config_dir) return core::fail(std::string("settings store folder unavailable"));
  return client_kv_store::validate_store_file_name(context.config_dir,
                                                   client_kv_store::settings_store_file);
}

// Whether this start shows its main window, from its arguments and the stored settings.
sv::StartupVisibilityDecision decide_this_start_visibility(const SetupContext& context) {
  sv::StartupVisibilityInputs inputs;
  inputs.from_autostart = has_argument(context.args, windows_run_mode::autostart_switch);
  inputs.extension_files_pending =
      !pending_launches::collect_extension_package_paths(context.args).empty();
  inputs.restart_intent_show_main_window = context.restart_intent_show_main_window;
  inputs.settings = sv::read_startup_visibility_settings(settings_store_path(context));
  return sv::decide_startup_visibility(inputs);
}

// The decision once, in the process-wide state; the recovery keeps the start visibility.
core::Status settle_startup_visibility(shell::App& app, const SetupContext& context,
                                       const sv::StartupVisibilityDecision& decision) {
  if (auto* state = app.try_state<sv::StartupVisibilityState>()) {
    TRY(sv::initialize_startup_visibility(*state, decision));
  }
  if (decision.reason == sv::StartupVisibilityDecisionReason::start_hidden_ignored_tray_disabled) {
    rl::log_semantic_event_for_target(
        rl::SemanticLogKind::degraded, "velquist_lib::startup_visibility",
        "[startup-visibility] hidden request ignored because app.disableTray=true");
  }
  if (auto* recovery = app.try_state<main_window_recovery::MainWindowRecoveryState>()) {
    recovery->set_start_visible(decision.visible);
  }
  return deliver_restart_intent_destination(app, context);
}

// The OCR window's pin: a stored boolean, anything else unpinned, unlogged.
void restore_ocr_pinned(shell::App& app,
                        const core::Result<std::filesystem::path>& settings_store) {
  auto* pinned = app.try_state<OcrPinned>();
  if (pinned == nullptr || !settings_store) return;
  auto read = client_kv_store::read_store_entry(*settings_store, "ocrPinned");
  const bool value = read && read->state == client_kv_store::StoreEntryState::present &&
                     read->value && read->value->is_boolean() && read->value->get<bool>();
  pinned->value.store(value);
}

void apply_taskbar_policies(shell::App& app) {
  for (const std::string_view label : taskbar_policy_windows) {
    if (!app.window(label)) continue;
    if (auto applied = commands::window::apply_window_taskbar_policy(app, label); applied) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[setup] window '{}' taskbar policy applied",
                      label);
    } else {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[setup] window '{}' taskbar policy failed: {}", label, applied.error());
    }
  }
}

// The client database opens (on a first start: is made and migrated) on the
// blocking pool while the browser starts, instead of after the page has asked
// for it. The page's own load then finds it open; a failure here costs only
// the head start, since that load opens it again and reports what fails.
void begin_client_database_open(shell::App& app) {
  auto* state = app.try_state<velquist_lib::client_sqlite::ClientSqliteState>();
  if (state == nullptr) return;
  app.runtime().spawn_blocking([state] {
    // The renderer's own load tries again and answers the failure; here it is only told to the log.
    auto opened = commands::client_sqlite::client_sqlite_load_client_db(*state);
    if (!opened) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[setup] client database open at start failed: {}", opened.error().dump());
    }
  });
}

}  // namespace

// A recovery restart goes on where it left off: with the intent's visibility
// present, its destination's action waits in the router for the renderer.
core::Status deliver_restart_intent_destination(shell::App& app, const SetupContext& context) {
  if (!context.restart_intent_show_main_window || !context.restart_intent_destination) return {};
  auto* router = app.try_state<application_actions::ApplicationActionRouter>();
  if (router == nullptr) return {};
  std::string_view destination;
  for (const auto& [value, text] : main_window_destination_texts) {
    if (value == *context.restart_intent_destination) destination = text;
  }
  for (const auto& [action, text] : application_actions::application_action_texts) {
    if (text != destination) continue;
    if (auto begun = router->begin_delivery(action, std::nullopt); !begun)
      return core::fail(begun.error());
    return {};
  }
  return core::fail(
      fmt::format("restart intent destination {} has no application action", destination));
}

core::Status setup_application(shell::App& app, SetupContext context) {
  // 0. Entry.
  (void)sd::record_startup_trace_phase(sd::StartupPhase::logger_ready);
  (void)sd::record_startup_trace_phase(sd::StartupPhase::setup_entered);
  sd::StartupLifecycleSpan span("setup:initialize");
  if (context.startup_trace_error) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[startup-diagnostics] initialization failed: {}",
                    *context.startup_trace_error);
  }

  // What the start was asked for and does not do, first, so no early end hides it.
  for (const std::string& unknown : unknown_command_line_switches(context.args)) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[startup] unknown command-line switch ignored: {}", unknown);
  }
  if (auto control = platform::desktop_control_channel_failure()) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[desktop-control] the control channel is off: {}", *control);
  }

  // The webview folder's leftover browsers are looked for beside the steps
  // before the webviews; only the primary gets here.
  const auto webview_folder = app.prepare_webview_environment();

  // 1. Managed images left from an earlier run. Only the primary gets here (a
  // later start has handed over and ended in the single-instance service), so
  // nothing a running copy still uses is tidied away.
  if (auto* images = app.try_state<commands::managed_image::ManagedImageStore>()) {
    commands::managed_image::cleanup_managed_images_at_startup(*images);
  }
  // What a killed run left goes before anything of this run starts.
  if (const auto local_data = desktop_app_identity::resolve_local_data_root())
    extension_processes::end_extension_processes_left_by_last_run(*local_data);
  if (!context.startup_trace_error) {
    if (auto pruned = sd::prune_earlier_startup_traces(); !pruned) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[startup-diagnostics] initialization failed: {}", pruned.error());
    }
  }
  span.stage("managed-image-cleanup-finished");

  // 2. An installer's exit request with no program running: nothing to start.
  if (has_argument(context.args, installer_exit_switch)) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                    "[installer] exit request started without an existing app instance");
    app.exit(0);
    return {};
  }

  // 3. Platform pre-activation: the run mode settles and, when this process
  // keeps its role, the product runtime comes up before any window exists.
  // A start that stays hidden has only its tray icon to be reached by: one
  // that cannot be made fails the start, as it does a transition's child.
  const sv::StartupVisibilityDecision visibility = decide_this_start_visibility(context);
  const TrayFailure tray_failure =
      visibility.reason == sv::StartupVisibilityDecisionReason::start_hidden
          ? TrayFailure::ends_activation
          : TrayFailure::runs_without_tray;
  manage_input_hook_states(app);
  if (!context.upgrade_acceptance_active) {
    if (TRY(bootstrap_windows_run_mode(app, context.config_dir, tray_failure)) ==
        RunModeBootstrapOutcome::stop)
      return {};
  }
  span.stage("platform-preactivation-finished");

  // 4. Consent and start-up inputs.
  resolve_startup_consent_and_logs(app, context);
  log_deep_link_start("process-start", context.args,
                      has_argument(context.args, windows_run_mode::autostart_switch),
                      deep_link_scheme_of(context.app_identifier));
  const std::vector<std::string> package_files =
      pending_launches::collect_extension_package_paths(context.args);
  if (!package_files.empty()) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::step,
                    "[extension-install] captured {} startup .velqext file(s)",
                    package_files.size());
    // The renderer takes them once it runs; the start reveals the window for them.
    (void)pending_launches::queue_opened_files(package_files,
                                               pending_launches::OpenedFilesSource::startup);
  }
  span.stage("consent-and-startup-inputs-finished");

  // 5. Start-up visibility.
  TRY(settle_startup_visibility(app, context, visibility));
  span.stage("visibility-state-finished");

  // 6. Autostart upkeep, in the production application only.
  if (context.production && !context.upgrade_acceptance_active) {
    if (auto program = platform::current_executable_path()) {
      autostart::run_autostart_maintenance(program->string());
    } else {
      VQ_LOG_SEMANTIC(
          rl::SemanticLogKind::degraded,
          "[autostart] startup command repair failed: resolve current executable path: {}",
          program.error().text());
    }
  }
  span.stage("autostart-maintenance-finished");

  // 7. Start-up webviews; the main window's database opens meanwhile.
  if (!context.upgrade_acceptance_active) begin_client_database_open(app);
  TRY(create_startup_webviews(app, visibility));
  (void)sd::record_startup_trace_phase(sd::StartupPhase::webviews_ready);
  span.stage("webviews-created");

  // 8. Nothing to prewarm.
  span.stage("prewarm-and-deep-links-finished");

  // 9. Pinned windows.
  const auto settings_store = settings_store_path(context);
  commands::window::restore_translation_pinned(app, settings_store);
  restore_ocr_pinned(app, settings_store);
  span.stage("pinned-settings-finished");

  // 10. Native material of the main window; a main window without a native
  // one cannot be shown at all.
  if (app.window(owner_window_state::main_window_label)) {
    if (auto hwnd = commands::window::window_handle(app, owner_window_state::main_window_label);
        !hwnd) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                      "[vibrancy] window '{}' hwnd unavailable (WebView2 may have failed to "
                      "initialize, check for "
                      "injected DLLs): {}",
                      owner_window_state::main_window_label, hwnd.error());
      return core::fail(hwnd.error());
    }
    commands::window::apply_catalogue_window_look(app, owner_window_state::main_window_label);
    // The page's own default background goes transparent so the material
    // shows through; a runtime that keeps its background changes nothing.
    if (auto page = app.webview_port(owner_window_state::main_window_label))
      (void)platform::set_webview_default_background(*page, platform::WebviewColor{0, 0, 0, 0});
  }
  span.stage("native-material-finished");

  // 11. Taskbar policy of the windows that exist by now.
  apply_taskbar_policies(app);
  span.stage("taskbar-policy-finished");

  // 12. Where the user left the main window.
  owner_window_state::restore_main_window_state(app);
  span.stage("window-state-restore-finished");

  // 13. Event handlers. The input hooks and the main-window recovery reach
  // the application through their states, registered before the build.
  commands::webview_liveness::install_native_liveness_collector(app);
  if (app.window(owner_window_state::main_window_label)) {
    // The main window's size floor; closing it hides it, the program lives on.
    commands::window::install_window_wndproc(app, owner_window_state::main_window_label,
                                             commands::window::WindowMinimumSize{1024, 600}, false);
    // A lock or a suspend breaks the hooks' input continuity: the main window hears them.
    if (auto hwnd = commands::window::window_handle(app, owner_window_state::main_window_label);
        !hwnd) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                      "[input-continuity] main hwnd unavailable for session registration: {}",
                      hwnd.error());
    } else if (auto* hooks = app.try_state<hooks::InputHookRuntime>()) {
      hooks->continuity().register_session_notifications(*hwnd);
    }
    commands::webview_liveness::register_main_window_event_log(app);
  }
  span.stage("event-handlers-and-command-server-dispatched");

  // 14. The extensions' loopback audio server; the setup does not wait for it.
  if (!context.upgrade_acceptance_active) {
    if (auto* audio = app.try_state<commands::extension_audio::ExtensionAudioMediaState>()) {
      app.runtime().spawn([&runtime = app.runtime(), audio] {
        commands::extension_audio::start_extension_audio_media_server(runtime, *audio);
      });
    }
  }

  span.stage("setup-returning");
  return {};
}

}  // namespace velquist_lib
