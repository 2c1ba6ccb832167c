#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/client_kv_store/store_files.h"
#include "src/lib/main_window_restart_intent.h"
#include "src/runtime_logging/runtime_log_state.h"

namespace velquist_lib {

// What the run function gathers for the setup sequence before the build;
// moved into the setup hook and consumed by it.
struct SetupContext {
  // The arguments as the dispatch left them (element 0 the program path).
  std::vector<std::string> args;
  // Why the start-up trace could not be created.
  std::optional<std::string> startup_trace_error;
  std::optional<MainWindowDestination> restart_intent_destination;
  std::optional<bool> restart_intent_show_main_window;
  // The registered runtime log state, shared with the "async-runtime-log" service.
  runtime_logging::RuntimeLogState* runtime_log = nullptr;
  std::string app_version;
  std::string build_revision;
  std::string revision_source;
  std::string build_mode;
  bool upgrade_acceptance_active = false;
  // The application identifier, whose deep-link scheme the start's record uses.
  std::string app_identifier;
  // The production application (its identifier): autostart upkeep runs only there.
  bool production = false;
  // The key/value store folder, for the settings the setup reads.
  client_kv_store::ConfigDirResolver config_dir;
};

}  // namespace velquist_lib
