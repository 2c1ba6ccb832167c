#include "src/commands/autostart_ipc.h"

#include <string>

#include "src/client_kv_store/store_entry_reader.h"
#include "src/client_kv_store/store_files.h"
#include "src/autostart/autostart.h"
#include "src/client_kv_store/client_kv_store.h"
#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/platform/environment.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/services/autostart_service.h"

namespace velquist_lib::command_wrappers {

namespace at = velquist_lib::commands::autostart;
namespace kv = velquist_lib::client_kv_store;
namespace kv_commands = velquist_lib::commands::client_kv_store;

namespace {

core::Result<std::optional<bool>> read_stored_intent(const kv::ConfigDirResolver& config_dir) {
  const auto path = TRY(kv::store_file_path(config_dir, kv::settings_store_file));
  const kv::StoreEntryRead entry = TRY(kv::read_store_entry(path, at::autostart_enabled_key));
  if (entry.state == kv::StoreEntryState::invalid) {
    return core::fail("persisted setting " + std::string(at::autostart_enabled_key) + " has an invalid envelope");
  }
  if (entry.state != kv::StoreEntryState::present || !entry.value) return std::optional<bool>{};
  if (!entry.value->is_boolean()) return core::fail("invalid " + std::string(at::autostart_enabled_key) + " setting");
  return std::optional<bool>(entry.value->get<bool>());
}

// Null when the program's states are not there (a call before start-up ends).
std::optional<at::AutostartCommandContext> process_context(shell::App& app) {
  auto* launcher = app.try_state<shell::services::AutostartLauncher>();
  auto* store = app.try_state<kv_commands::ClientKvStoreCommandContext>();
  if (launcher == nullptr || store == nullptr) return std::nullopt;
  at::AutostartCommandContext context;
  context.value_name = launcher->options().value_name;
  context.service_is_enabled = [launcher] { return launcher->is_enabled(); };
  context.service_enable = [launcher] { return launcher->enable(); };
  context.service_disable = [launcher] { return launcher->disable(); };
  context.read_intent = [store] { return read_stored_intent(store->store.config_dir); };
  context.persist_intent = [store](bool enabled, const std::string& generation) -> core::Status {
    const std::vector<kv::ClientKvStoreEntry> entries{{std::string(at::autostart_enabled_key), enabled},
                                                      {std::string(at::autostart_generation_key), generation}};
    TRY(kv_commands::client_kv_store_mutate(*store, kv::settings_store_file, entries, {}, std::nullopt, {}));
    return {};
  };
  context.resolve_executable = []() -> core::Result<std::string> {
    auto path = platform::current_executable_path();
    if (!path) return core::fail("resolve current executable path: " + path.error().text());
    return path->string();
  };
  return context;
}

void answer(shell::Invoke& call, const core::Result<at::AutostartStatus, at::AutostartError>& result) {
  if (result) {
    call.responder.resolve(core::Json(*result));
  } else {
    call.responder.reject(core::Json(result.error()));
  }
}

bool context_or_rejected(shell::Invoke& call, std::optional<at::AutostartCommandContext>& context) {
  if (context) return true;
  call.responder.reject(core::Json(at::AutostartError{"read_state", "autostart is not ready"}));
  return false;
}

}  // namespace

void get_autostart_state(shell::Invoke call) {
  auto context = process_context(*call.app);
  if (!context_or_rejected(call, context)) return;
  answer(call, at::get_autostart_state(*context));
}

void set_autostart_enabled(shell::Invoke call) {
  auto enabled = shell::decode_arg<bool>(call, "set_autostart_enabled", "enabled");
  if (!enabled) {
    call.responder.reject(std::move(enabled).error());
    return;
  }
  auto context = process_context(*call.app);
  if (!context_or_rejected(call, context)) return;
  answer(call, at::set_autostart_enabled(*context, *enabled));
}

void open_autostart_system_settings(shell::Invoke call) {
  call.responder.reject(core::Json(at::open_autostart_system_settings()));
}

}  // namespace velquist_lib::command_wrappers
