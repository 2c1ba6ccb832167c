#include "src/lib/run.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "src/app_lifecycle/app_lifecycle.h"
#include "src/application_queries/application_queries.h"
#include "src/application_window_runtime/application_window_runtime.h"
#include "src/client_kv_store/client_kv_store_events.h"
#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/client_sqlite/client_sqlite_state.h"
#include "src/client_sqlite/storage_paths.h"
#include "src/command_bus/command_bus.h"
#include "src/commands/extension/extension_install_files_ipc.h"
#include "src/commands/managed_image_ipc.h"
#include "src/commands/window/light_window_growth_ipc.h"
#include "src/core/clock.h"
#include "src/core/fatal_panic.h"
#include "src/core/panic.h"
#include "src/core/uuid.h"
#include "src/desktop_app_identity/storage_layout.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/desktop_build_contract/context_inputs.h"
#include "src/diagnostic_logging/logs.h"
#include "src/extension_audio/extension_audio_media_state.h"
#include "src/extension_files/extension_identity.h"
#include "src/extension_http/extension_http.h"
#include "src/history_artifacts/history_artifact_store.h"
#include "src/lib/application_action_host.h"
#include "src/lib/application_exit.h"
#include "src/lib/application_registrations.h"
#include "src/lib/build_identity.h"
#include "src/lib/builtin_window_icon.h"
#include "src/lib/command_line_questions.h"
#include "src/lib/fatal_stop.h"
#include "src/lib/installer_exit_signal.h"
#include "src/lib/invoke_handler.h"
#include "src/lib/main_window_restart_intent.h"
#include "src/lib/main_window_restart_request.h"
#include "src/lib/managed_image_folder.h"
#include "src/lib/recovery_startup_watch.h"
#include "src/lib/setup_application.h"
#include "src/lib/single_instance_service.h"
#include "src/lib/special_mode_dispatch.h"
#include "src/lib/start_failure_message.h"
#include "src/lib/startup_log_level.h"
#include "src/lib/store_command_states.h"
#include "src/lib/updater_service.h"
#include "src/lib/webview_folder_handover.h"
#include "src/lib/window_state_registration.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/observability/native_crash_report.h"
#include "src/observability/observability_state.h"
#include "src/observability/panic_log.h"
#include "src/platform/environment.h"
#include "src/platform/message_box.h"
#include "src/platform/process_arguments.h"
#include "src/platform/shell_open.h"
#include "src/platform/termination_request.h"
#include "src/platform/webview.h"
#include "src/platform/webview_user_data.h"
#include "src/plugins/local_command_server/local_command_catalog.h"
#include "src/region_translation/toolbar_host.h"
#include "src/region_translation/toolbar_keyboard.h"
#include "src/runtime_logging/async_log_writer.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/runtime_logging/shell_log_bridge.h"
#include "src/shell/builder.h"
#include "src/shell/log.h"
#include "src/shell/services/deep_link_service.h"
#include "src/shell/services/global_shortcut_service.h"
#include "src/shell/services/http_service.h"
#include "src/shell/services/log_service.h"
#include "src/shell/services/opener_service.h"
#include "src/shell/services/process_service.h"
#include "src/shell_permissions/url_scopes.h"
#include "src/startup_diagnostics/startup_trace.h"
#include "src/webview_liveness/main_window_event_log.h"
#include "src/webview_liveness/webview_browser_arguments.h"
#include "src/window_behaviour/light_window_animation.h"
#include "src/window_behaviour/light_window_growth.h"
#include "src/window_behaviour/ocr_highlight_session.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/window_proc_chrome.h"

namespace velquist_lib {

namespace {

namespace sd = startup_diagnostics;
namespace rl = runtime_logging;
namespace dai = desktop_app_identity;

[[noreturn]] void end_special_mode(const SpecialModeOutcome& outcome) {
  if (*outcome.exit_code != 0) {
    std::cerr << outcome.error << '\n';
  } else if (!outcome.output.empty()) {
    std::cout << outcome.output << '\n';
  }
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(*outcome.exit_code);
}

core::Result<std::filesystem::path> config_dir() {
  return dai::resolve_config_dir();
}
core::Result<std::filesystem::path> logs_dir() {
  return TRY(dai::resolve_storage_layout()).logs;
}

void log_discarded_restart_intent(const std::string& reason) {
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                  "[main-window-recovery] discarded unreadable restart intent: {}", reason);
}

// The runtime log service: its setup starts the log writer on the logs
// folder with the shared runtime log state. What the start had to report
// before any logger existed is written once the writer runs, so it is not lost.
shell::Service async_runtime_log_service(std::filesystem::path logs_dir,
                                         std::optional<std::string> discarded_intent) {
  shell::Service service("async-runtime-log");
  service.setup(
      [logs_dir = std::move(logs_dir), discarded_intent](shell::App& app) -> core::Status {
        TRY(rl::start_runtime_log_writer(logs_dir, app.state<rl::RuntimeLogState>()));
        // The shell's records and the pages' log command go to the same file.
        rl::install_shell_log_bridge();
        if (discarded_intent) log_discarded_restart_intent(*discarded_intent);
        return {};
      });
  return service;
}

void handle_run_event(shell::App& app, shell::RunEvent& event) {
  // Stand-in test support: lets a test end a started program as a quit would.
  if (event.kind == shell::RunEventKind::ready) {
    if (auto code = platform::standin_exit_after_start_code()) app.exit(*code);
    return;
  }
  handle_application_exit(app, event, program_exit_steps(app));
}

// A restart asked for through the shell: once the exit work is done the
// program starts again with the arguments this process was given.
void relaunch_after_restart() {
  const std::vector<std::string> args = platform::process_arguments();
  auto program = platform::current_executable_path();
  if (!program) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure, "[restart] program path unavailable: {}",
                    program.error().text());
    return;
  }
  if (auto started = platform::start_detached_process(*program, args); !started) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure, "[restart] relaunch failed: {}",
                    started.error());
    return;
  }
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle, "[restart] relaunched args={}", args.size());
}

// Another Vel Quist runs on this data folder: nothing is wrong with this
// program, so no fault report, only what the user needs to know.
constexpr int another_instance_exit_code = 1;

[[noreturn]] void end_as_second_instance(const std::string& reason) {
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                  "[startup] another instance holds the data folder: {}", reason);
  rl::flush_runtime_log(exit_log_flush_budget_ms);
  std::cerr << "Vel Quist is already running with this data folder; close it before starting "
               "another one.\n";
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(another_instance_exit_code);
}

// No webview runtime: the person has been told in words what to install, and
// the log holds the setup's failure line; the start ends with the fatal stop's
// code, without a fault report, since nothing in the program went wrong.
[[noreturn]] void end_without_webview_runtime() {
  rl::flush_runtime_log(exit_log_flush_budget_ms);
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(core::panic_exit_code);
}

// The data folder cannot be used: nothing in the program went wrong, so no
// fault report. The person reads which folder, why and what to do on the
// console, in the log where it can still be written and in a box (the
// program has no console on Windows); the start ends with the fatal stop's code.
[[noreturn]] void stop_on_unusable_data_folder(const std::string& reason) {
  (void)sd::record_startup_trace_phase(sd::StartupPhase::panic);
  const StartFailureMessage message =
      data_folder_failure_message(platform::user_default_ui_language(), reason);
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                  "[startup] the data folder cannot be used: {}", reason);
  rl::flush_runtime_log(exit_log_flush_budget_ms);
  std::cerr << message.text << '\n';
  std::cerr.flush();
  show_start_failure_message(message);
  std::cout.flush();
  std::_Exit(core::panic_exit_code);
}

// The normal start, steps 1 to 15; ends the process with the event loop's code.
[[noreturn]] void start_normally(application_context::ApplicationContext& context,
                                 SpecialModeOutcome dispatch);

}  // namespace

void run(application_context::ApplicationContext context) {
  SpecialModeServices services;
  services.bundle_identifier = context.configuration.identity.identifier;
  services.process_id = platform::current_process_id();
  services.read_process_arguments = platform::process_arguments;
  services.run_desktop_build_contract_check = [&context](const std::vector<std::string>& args) {
    return desktop_build_contract::check_desktop_build_contract(
        args, desktop_build_contract::build_contract_inputs(context));
  };
  services.roots = &dai::process_storage_roots();
  services.sessions = &process_upgrade_acceptance_session();
  SpecialModeOutcome dispatch = dispatch_special_modes(platform::process_arguments(), services);
  if (dispatch.exit_code) end_special_mode(dispatch);
  // Answered here, before any storage is touched or a running program is asked.
  if (const auto question = command_line_question(dispatch.args)) {
    answer_command_line_question(
        *question == CommandLineQuestion::help
            ? command_line_help_text(platform::user_default_ui_language())
            : command_line_version_text(context.configuration.identity.version, build_revision(),
                                        build_mode()));
    std::cout.flush();
    std::_Exit(0);
  }
  // A fault that escapes the start or the loop is reported through the panic
  // hook and ends the process with 101, as a fatal stop does.
  (void)core::run_in_panic_boundary("main", [&] { start_normally(context, std::move(dispatch)); });
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(101);
}

namespace {

void start_normally(application_context::ApplicationContext& context, SpecialModeOutcome dispatch) {
  const std::string bundle_identifier = context.configuration.identity.identifier;
  const std::string version = context.configuration.identity.version;

  // 1. Start-up trace, under the roots as they stand now.
  std::optional<std::string> trace_error;
  if (auto begun = sd::begin_startup_trace(dispatch.args, startup_build_identity(version));
      !begun) {
    trace_error = begun.error();
  }

  // 2. Storage roots; upgrade acceptance has set them already.
  if (!dispatch.upgrade_acceptance_active) {
    if (auto roots = dai::process_storage_roots().initialize_storage_roots(bundle_identifier);
        !roots) {
      stop_on_unusable_data_folder("client storage paths unavailable: " + roots.error());
    }
  }

  // 3. Paths ready; the context's window icon becomes the built-in one.
  (void)sd::record_startup_trace_phase(sd::StartupPhase::paths_ready);
  context.default_window_icon = {builtin_window_icon_size_px, builtin_window_icon_size_px,
                                 builtin_window_icon_rgba()};

  // 4. Panic report hook: trace phase, log line and panic.log, then the
  // hook that was there before (the report on standard error).
  observability::install_panic_log_hook(observability::PanicLogHookContext{
      .record_startup_trace_phase =
          [](std::string_view) { (void)sd::record_startup_trace_phase(sd::StartupPhase::panic); },
      .resolve_logs_dir = [] { return logs_dir(); },
      .clock = &core::system_clock(),
  });
  // Uncaught exceptions and native crashes (a segfault, an abort) take the
  // same road into panic.log and, with consent, a crash report.
  core::install_terminate_panic_report();
  if (auto logs = logs_dir()) (void)observability::install_native_crash_report(*logs);
  (void)sd::record_startup_trace_phase(sd::StartupPhase::panic_hook_ready);

  // 5. Main-window restart intent: used by at most one start. Why one was
  // discarded is logged as soon as the log writer runs (step 9's service).
  SetupContext setup;
  const auto layout = dai::resolve_storage_layout();
  RestartIntentOutcome intent;
  if (layout) {
    intent = consume_main_window_restart_intent(layout->runtime, core::system_clock().unix_ms());
  } else {
    intent.discarded = "read main-window restart intent: " + layout.error();
  }
  if (intent.intent) {
    setup.restart_intent_destination = intent.intent->destination;
    setup.restart_intent_show_main_window = intent.intent->show_main_window;
    // MainWindowRecoveryState is marked as started by a recovery restart at its registration.
  }

  // 6. Local store log level.
  const rl::RuntimeLogSnapshot runtime_log =
      resolve_startup_runtime_log(config_dir, platform::environment_variable("CI").has_value());

  // 7. Extension audio media state: its media instance id, the token of its
  // loopback URLs, and the HTTP clients of its server.
  auto audio_media_clients = commands::extension_audio::create_extension_audio_media_clients();
  if (!audio_media_clients) {
    fatal_start_stop("failed to initialize extension audio media state: " +
                     quoted_error_text(audio_media_clients.error()));
  }
  // 8. Managed image folder, in the user's own temporary folder. Without one
  // the store has no root and its commands say so: a folder others share
  // would have every start sweep the images of the copies it does not own.
  std::filesystem::path managed_images;
  if (auto temporary = platform::temporary_folder()) {
    managed_images = *temporary / managed_image_folder_name(bundle_identifier);
  }

  // 9. Runtime log service on the logs folder.
  if (!layout)
    stop_on_unusable_data_folder("client logs dir unavailable: " +
                                 quoted_error_text(layout.error()));

  // 10. Builder registrations, in their one order.
  shell::Builder builder;
  application_context::configure_shell_builder(builder, context);
  ApplicationRegistrationInputs registrations;
  registrations.transition_child = dispatch.transition_child;
  registrations.startup_failure_bootstrap =
      context.asset_source->table().startup_failure_bootstrap();
  registrations.started_by_recovery_restart = intent.intent.has_value();
  registrations.restart_show_main_window = intent.intent && intent.intent->show_main_window;
  registrations.runtime_log = runtime_log;
  registrations.resolve_logs_dir = logs_dir;
  registrations.audio_media_instance_id = core::new_uuid_v4_text();
  registrations.audio_media_clients = std::move(*audio_media_clients);
  registrations.client_sqlite_paths = client_sqlite::process_client_sqlite_paths();
  registrations.managed_image_folder = std::move(managed_images);
  registrations.extension_storage = commands::extension::process_extension_storage_context();
  registrations.shell_authority = context.shell_authority;
  registrations.runtime_log_service = async_runtime_log_service(layout->logs, intent.discarded);
  registrations.single_instance_owner_service =
      single_instance_owner_service(SingleInstanceServiceOptions{
          .transition_child = dispatch.transition_child.has_value(),
          .supervisor_process_id =
              dispatch.transition_child
                  ? dispatch.transition_child->development_supervisor_process_id
                  : std::nullopt});
  registrations.installer_exit_signal_service = installer_exit_signal_service(
      InstallerExitSignalInputs{bundle_identifier, [] { return dai::resolve_local_data_root(); }});
  {
    const auto settings = context.configuration.service_settings.find("deep-link");
    registrations.deep_link_service =
        shell::services::deep_link_service(shell::services::DeepLinkOptions{
            shell::services::deep_link_schemes(
                settings == context.configuration.service_settings.end() ? core::Json()
                                                                         : settings->second),
            dispatch.args, platform::current_executable_path().value_or(std::filesystem::path())});
  }
  registrations.production = dispatch.production;
  if (dispatch.production) {
    const auto settings = context.configuration.service_settings.find("updater");
    registrations.updater_service = updater_service(
        read_updater_configuration(settings == context.configuration.service_settings.end()
                                       ? core::Json()
                                       : settings->second,
                                   version),
        std::string(version),
        layout ? layout->local_data_root / "updates" : std::filesystem::path());
  }
  // A main window lost outside an exit brings the program back once.
  registrations.window_event_listener = [](shell::App& app, const shell::WindowEvent& event) {
    handle_main_window_event(app, event);
    commands::webview_liveness::observe_native_window_on_main_thread(app, event);
    // Windows with compatibility chrome have it refreshed on every resize.
    commands::window::refresh_chrome_on_window_event(app, event);
    commands::managed_image::handle_managed_image_drop_event(app, event);
    commands::extension::extension_install_files::handle_package_drop_event(app, event);
    region_translation::handle_region_translation_toolbar_window_event(app, event);
    region_translation::handle_region_translation_toolbar_focus_event(app, event);
  };
  register_application(builder, std::move(registrations));
  builder.manage<commands::history_artifacts::HistoryArtifactContext>(
      commands::history_artifacts::HistoryArtifactContext{
          &dai::resolve_ocr_history_dir,
          commands::history_artifacts::process_history_artifact_owner()});
  // The window runtime's own states beside the ordered ones.
  builder.manage<commands::window::LightWindowPositionAnimation>();
  builder.manage<commands::window::LightWindowGrowthState>();
  builder.manage<commands::window::light_window_growth::LightWindowGrowthPacing>();
  builder.manage<commands::window::OcrHighlightSessionState>();
  manage_window_state_saves(builder, &config_dir);
  // Every catalogue webview shares one browser user-data folder. The
  // process-wide browser arguments join with the webview runtime diagnostics.
  {
    // Made here so a refusal names the folder instead of the browser's own failure.
    auto shared = dai::ensure_storage_dir(layout->webview / "shared", "shared webview data dir");
    if (!shared) stop_on_unusable_data_folder(shared.error());
    platform::WebviewEnvironmentOptions webview;
    webview.user_data_folder = std::move(*shared);
    webview.browser_arguments = commands::webview_liveness::split_browser_argument_string(
        commands::webview_liveness::webview2_additional_browser_arguments());
    builder.webview_environment(std::move(webview),
                                [](platform::WebviewEnvironmentOptions options) {
                                  return create_environment_once_folder_free(
                                      options, &platform::create_webview_environment);
                                });
  }

  // 11. Setup hook with the start-up inputs.
  setup.args = dispatch.args;
  setup.startup_trace_error = trace_error;
  setup.runtime_log = &builder.state<rl::RuntimeLogState>();
  setup.app_version = version;
  setup.build_revision = std::string(build_revision());
  setup.revision_source = std::string(revision_source);
  setup.build_mode = std::string(build_mode());
  setup.upgrade_acceptance_active = dispatch.upgrade_acceptance_active;
  setup.production = dispatch.production;
  setup.app_identifier = bundle_identifier;
  setup.config_dir = config_dir;
  builder.setup([setup = std::move(setup)](shell::App& app) mutable {
    return setup_application(app, std::move(setup));
  });

  // 12. Build.
  auto app = builder.build();
  if (!app) {
    // A second start that the single-instance owner could not hand over (the
    // running program does not answer) ends here with a plain message instead
    // of a fault report.
    if (app.error().find(platform::webview_user_data_folder_in_use_text) != std::string::npos) {
      end_as_second_instance(app.error());
    }
    if (single_instance_takeover_happened()) {
      show_recovery_failed_message("new instance startup failed after takeover: " + app.error());
    } else if (const auto message =
                   start_failure_message(platform::user_default_ui_language(), app.error())) {
      show_start_failure_message(*message);
      end_without_webview_runtime();
    } else if (is_data_folder_build_error(app.error())) {
      stop_on_unusable_data_folder(app.error());
    }
    fatal_start_stop(app.error());
  }

  // The key/value store commands announce changes through the built app; no
  // command is served before the loop runs.
  manage_store_command_states(**app, config_dir);
  // Actions reach the main renderer through the built app.
  manage_application_action_host(**app);

  // The system asking the program to end (SIGINT and SIGTERM on the
  // stand-in, the console closing on Windows) takes the orderly exit of a
  // quit, with its teardown and final log flush.
  int exit_code = 0;
  {
    shell::App& running = **app;
    const platform::TerminationRequestWatch termination_requests([&running] {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::lifecycle,
                      "[update-exit] the system requested application exit");
      // As a session end: windows still being made stop waiting for their
      // pages and the window states are saved before the loop ends.
      running.post_to_main_thread(
          [&running] { commands::app_lifecycle::prepare_session_end_exit(running); });
    });

    // 13 to 15. Event loop, watched after a takeover.
    (void)sd::record_startup_trace_phase(sd::StartupPhase::event_loop_started);
    if (single_instance_takeover_happened()) {
      start_recovery_watchdog(running.state<commands::app_lifecycle::MainPanelReadiness>().ready);
    }
    exit_code = running.run(handle_run_event);
  }
  const bool restart = (*app)->restart_requested();
  app->reset();
  if (restart) relaunch_after_restart();
  // Last: what the shell's clean-up and the relaunch logged reaches the file.
  rl::shutdown_runtime_log_writer(exit_log_flush_budget_ms);
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(exit_code);
}

}  // namespace

}  // namespace velquist_lib
