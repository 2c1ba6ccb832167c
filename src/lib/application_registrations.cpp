#include "src/lib/application_registrations.h"

#include <utility>

#include "src/app_lifecycle/app_lifecycle.h"
#include "src/application_queries/application_queries.h"
#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/secondary_window_lifecycle.h"
#include "src/autostart/autostart_migration.h"
#include "src/client_sqlite/client_sqlite_state.h"
#include "src/clipboard/clipboard_monitor.h"
#include "src/command_bus/command_bus.h"
#include "src/command_proofs/command_proof_state.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/extension_audio/extension_audio_media_state.h"
#include "src/extension_http/extension_http.h"
#include "src/extension_processes/extension_process_state.h"
#include "src/lib/application_action_host.h"
#include "src/lib/invoke_handler.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/managed_image/managed_image_store.h"
#include "src/observability/observability_state.h"
#include "src/ocr_cursor/region_picture_keep.h"
#include "src/ocr_cursor/screenshot_capture_mask.h"
#include "src/ocr_highlight/highlight_commands.h"
#include "src/ocr_window/ocr_window_focus_observer.h"
#include "src/ocr_window/ocr_window_host_state.h"
#include "src/plugins/local_command_server/local_command_catalog.h"
#include "src/region_translation/toolbar_host.h"
#include "src/screenshot_session/screenshot_session.h"
#include "src/shell/services/autostart_service.h"
#include "src/shell/services/dialog_service.h"
#include "src/shell/services/global_shortcut_service.h"
#include "src/shell/services/http_service.h"
#include "src/shell/services/log_service.h"
#include "src/shell/services/notification_service.h"
#include "src/shell/services/opener_service.h"
#include "src/shell/services/process_service.h"
#include "src/shell_permissions/url_scopes.h"
#include "src/startup_visibility/startup_visibility_state.h"
#include "src/system_tray/main_tray.h"
#include "src/webview_liveness/webview_runtime_diagnostics_service.h"
#include "src/window_behaviour/ocr_window_flags.h"
#include "src/window_behaviour/session_end_exit.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/word_highlight_close.h"
#include "src/windows_run_mode/windows_run_mode_state.h"

namespace velquist_lib {

namespace {

namespace cw = commands::window;

// A service whose commands are not built yet: it holds its place in the
// setup order, and the pages' calls to it find no such command.
shell::Service service_not_built_yet(std::string name) {
  return shell::Service(std::move(name));
}

}  // namespace

void register_application(shell::Builder& builder, ApplicationRegistrationInputs inputs) {
  builder.manage<windows_run_mode::WindowsRunModeState>(std::move(inputs.transition_child));
  // A start at sign-in carries "--autostart", which the start-up trace marks.
  builder.service(shell::services::autostart_service(shell::services::AutostartOptions{
      std::string(autostart::current_autostart_value_name), {"--autostart"}}));

  builder.manage<application_window_runtime::ApplicationWindowRuntime>(
      inputs.startup_failure_bootstrap);
  builder.manage<application_window_runtime::SecondaryWindowLifecycle>();
  manage_application_action_router(builder);
  builder.manage<main_window_recovery::MainWindowRecoveryState>(inputs.started_by_recovery_restart,
                                                                inputs.restart_show_main_window);
  builder.manage<runtime_logging::RuntimeLogState>(inputs.runtime_log);
  builder.manage<commands::extension_audio::ExtensionAudioMediaState>(
      std::move(inputs.audio_media_instance_id), std::move(inputs.audio_media_clients));
  builder.manage<observability::NativeObservabilityState>();
  builder.manage<startup_visibility::StartupVisibilityState>();
  builder.manage<commands::clipboard::ClipboardMonitor>();
  builder.manage<client_sqlite::ClientSqliteState>(std::move(inputs.client_sqlite_paths));
  builder.manage<cw::TranslationPinned>();
  builder.manage<cw::WordHighlightClose>(&ocr_highlight::clear_current_ocr_highlight);
  builder.manage<cw::TranslationManageModeActive>();
  builder.manage<cw::TranslationBlurState>();
  builder.manage<cw::WindowLifecycleStateMap>();
  builder.manage<commands::command_bus::CommandBusAuthState>();
  builder.manage<plugins::local_command_server::LocalCommandCatalogState>();
  builder.manage<OcrPinned>();
  builder.manage<OcrAutoHide>();
  builder.manage<cw::OcrBlurVersion>();
  builder.manage<ocr_window::OcrWindowHostState>();
  builder.manage<region_translation::RegionTranslationToolbarHostState>();
  builder.manage<ocr_window::OcrWindowFocusObserver>();
  builder.manage<commands::managed_image::ManagedImageStore>(
      std::move(inputs.managed_image_folder));
  builder.manage<commands::extension_http::ExtensionHttpFallbackState>();
  {
    extension_processes::RegistryOptions processes;
    processes.local_data_dir = [] { return desktop_app_identity::resolve_local_data_root(); };
    builder.manage<extension_processes::ExtensionProcessState>(std::move(processes));
  }

  // The program's own states beside the table: window procedures and their
  // session-end exit, the main panel's readiness, drag and capsule
  // activation, native handles, the log-file and extension-data commands'
  // inputs and the selection recovery.
  cw::manage_window_support_states(builder);
  builder.manage<cw::SessionEndExit>(
      cw::SessionEndExit{&commands::app_lifecycle::prepare_session_end_exit});
  builder.manage<commands::app_lifecycle::MainPanelReadiness>();
  builder.manage<cw::NativeWindowHandles>();
  builder.manage<ocr_cursor::ScreenshotCaptureMaskState>();
  builder.manage<ocr_cursor::RegionPictureKeep>();
  builder.manage<screenshot_session::ScreenshotSession>();
  builder.manage<commands::logs::LogCommandContext>(
      commands::logs::LogCommandContext{std::move(inputs.resolve_logs_dir), &core::system_clock()});
  builder.manage<commands::extension::ExtensionStorageContext>(std::move(inputs.extension_storage));
  builder.manage<commands::application_queries::WindowsSelectionRecoveryState>();

  builder.service(shell::services::log_service());
  if (inputs.runtime_log_service) builder.service(std::move(*inputs.runtime_log_service));
  builder.service(commands::webview_liveness::webview_runtime_diagnostics_service());
  if (inputs.deep_link_service) {
    builder.service(std::move(*inputs.deep_link_service));
  } else {
    builder.service(service_not_built_yet("deep-link"));
  }
  // Before any window: a later start hands its command line to the running
  // program here and ends.
  if (inputs.single_instance_owner_service)
    builder.service(std::move(*inputs.single_instance_owner_service));
  if (inputs.installer_exit_signal_service) {
    builder.service(std::move(*inputs.installer_exit_signal_service));
  } else {
    builder.service(service_not_built_yet("installer-exit-signal"));
  }
  builder.service(shell::services::opener_service(
      shell_permissions::opener_service_options(inputs.shell_authority)));
  builder.service(shell::services::dialog_service());
  builder.service(shell::services::http_service(
      shell_permissions::http_service_options(inputs.shell_authority)));
  builder.service(shell::services::notification_service());
  builder.service(shell::services::global_shortcut_service());
  builder.service(shell::services::process_service());
  // The window-event listener serves the main window's recovery and event log.
  if (!inputs.window_event_listener)
    inputs.window_event_listener = [](shell::App&, const shell::WindowEvent&) {};
  builder.on_window_event(std::move(inputs.window_event_listener));
  install_invoke_handler(builder);
  builder.service(commands::system_tray::system_tray_service());
  if (inputs.production) {
    builder.service(inputs.updater_service ? std::move(*inputs.updater_service)
                                           : service_not_built_yet("updater"));
  }
}

}  // namespace velquist_lib
