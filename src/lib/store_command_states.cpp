#include "src/lib/store_command_states.h"

#include "src/client_kv_store/client_kv_store.h"
#include "src/client_kv_store/client_kv_store_events.h"
#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/observability/observability_state.h"
#include "src/shell/app.h"
#include "src/startup_diagnostics/startup_trace.h"

namespace velquist_lib {

namespace kv_commands = commands::client_kv_store;

void manage_store_command_states(shell::App& app, client_kv_store::ConfigDirResolver config_dir) {
  auto& kv =
      app.manage<kv_commands::ClientKvStoreCommandContext>(kv_commands::ClientKvStoreCommandContext{
          {std::move(config_dir), std::make_shared<kv_commands::AppStoreChangeSink>(app), {}},
          [] { return startup_diagnostics::startup_window_active(); },
          &core::system_clock()});
  app.manage<observability::ObservabilityCommandContext>(observability::ObservabilityCommandContext{
      [&kv](const std::vector<std::pair<std::string, core::Json>>& entries,
            const std::vector<std::string>& removed_keys) -> core::Status {
        std::vector<client_kv_store::ClientKvStoreEntry> set;
        for (const auto& [key, value] : entries) set.push_back({key, value});
        TRY(kv_commands::client_kv_store_mutate(kv, client_kv_store::settings_store_file, set,
                                                removed_keys, std::nullopt, {}));
        return {};
      }});
}

}  // namespace velquist_lib
