#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/client_sqlite/storage_paths.h"
#include "src/diagnostic_logging/logs.h"
#include "src/extension_audio/extension_audio_media_state.h"
#include "src/extension_files/extension_identity.h"
#include "src/runtime_logging/runtime_log_state.h"
#include "src/shell/builder.h"
#include "src/shell/service.h"
#include "src/shell_permissions/command_authority.h"
#include "src/windows_run_mode/transition_child_context.h"

// Every state object, service and application-wide hook the running program
// depends on, registered in the one order the services' setup actions rely on.
namespace velquist_lib {

struct ApplicationRegistrationInputs {
  std::optional<windows_run_mode::TransitionChildContext> transition_child;
  // The start-up failure screen's bootstrap page, for the window runtime.
  std::string_view startup_failure_bootstrap;
  // After a usable main-window restart intent.
  bool started_by_recovery_restart = false;
  bool restart_show_main_window = false;
  runtime_logging::RuntimeLogSnapshot runtime_log;
  commands::logs::ResolveLogsDir resolve_logs_dir;
  std::string audio_media_instance_id;
  commands::extension_audio::AudioMediaClients audio_media_clients;
  client_sqlite::ClientSqlitePaths client_sqlite_paths;
  std::filesystem::path managed_image_folder;
  commands::extension::ExtensionStorageContext extension_storage;
  std::shared_ptr<const shell_permissions::ShellCommandAuthority> shell_authority;
  // Built before the builder: it fails the start when the logs folder is missing.
  std::optional<shell::Service> runtime_log_service;
  std::optional<shell::Service> single_instance_owner_service;
  // Right after the single-instance owner; none keeps only its place.
  std::optional<shell::Service> installer_exit_signal_service;
  // The deep-link service over the launch's arguments; none keeps only its place.
  std::optional<shell::Service> deep_link_service;
  // Told every window event; none listens to nothing.
  shell::WindowEventListener window_event_listener;
  // Only the production build has the updater; none keeps only its place.
  bool production = false;
  std::optional<shell::Service> updater_service;
};

void register_application(shell::Builder& builder, ApplicationRegistrationInputs inputs);

}  // namespace velquist_lib
