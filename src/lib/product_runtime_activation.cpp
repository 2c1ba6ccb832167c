#include "src/lib/product_runtime_activation.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "src/client_kv_store/store_entry_reader.h"
#include "src/hooks/capsule_hooks_config_text.h"
#include "src/hooks/capsule_settings_config.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/lib/builtin_window_icon.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/system_tray/main_tray.h"
#include "src/window_behaviour/translation_foreground_observer.h"

namespace velquist_lib {

namespace {

namespace kv = client_kv_store;
namespace rl = runtime_logging;

// The stored capsule settings; null when there are none or they cannot be
// read, which gives the defaults.
core::Json stored_capsule_settings(const kv::ConfigDirResolver& config_dir) {
  if (!config_dir) return nullptr;
  auto path = kv::validate_store_file_name(config_dir, kv::settings_store_file);
  if (!path) return nullptr;
  auto entry = kv::read_store_entry(*path, "capsule.config");
  if (!entry || entry->state != kv::StoreEntryState::present || !entry->value) return nullptr;
  return *entry->value;
}

constexpr std::string_view disable_tray_key = "app.disableTray";

// The setting's boolean; none when absent or not a boolean.
core::Result<std::optional<bool>> read_disable_tray(const kv::ConfigDirResolver& config_dir) {
  if (!config_dir) return std::optional<bool>();
  auto path = TRY(kv::validate_store_file_name(config_dir, kv::settings_store_file));
  auto entry = TRY(kv::read_store_entry(path, disable_tray_key));
  if (entry.state != kv::StoreEntryState::present || !entry.value || !entry.value->is_boolean()) {
    return std::optional<bool>();
  }
  return std::optional<bool>(entry.value->get<bool>());
}

}  // namespace

core::Status activate_product_runtime(shell::App& app, const kv::ConfigDirResolver& config_dir,
                                      bool register_foreground_observer,
                                      TrayFailure on_tray_failure) {
  auto* hooks = app.try_state<hooks::InputHookRuntime>();
  if (hooks == nullptr) return core::fail("input hooks are not available");
  if (auto tray = commands::system_tray::activate_main_tray(app, builtin_tray_icon_rgba(),
                                                            read_disable_tray(config_dir));
      !tray) {
    if (on_tray_failure == TrayFailure::ends_activation) return tray;
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::terminal_failure,
                    "[tray] product runtime activation failed: {}; running without the tray",
                    tray.error());
  }
  if (register_foreground_observer) commands::window::register_translation_foreground_observer(app);
  // Gestures work from the start, before the main page sends the settings
  // again with set_capsule_hooks_config.
  hooks::CapsuleHooksConfig config =
      hooks::capsule_hooks_config_from_settings(stored_capsule_settings(config_dir));
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "{}", hooks::capsule_hooks_activation_line(config));
  hooks->store_capsule_hooks_config(std::move(config));
  hooks->start_input_hooks();
  return {};
}

core::Result<bool> stop_product_runtime(shell::App& app) {
  if (auto* hooks = app.try_state<hooks::InputHookRuntime>()) {
    hooks->stop_input_hooks();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (hooks->keyboard_hook_running() || hooks->mouse_hook_running() ||
           hooks->uia_selection_listener_running().load()) {
      if (std::chrono::steady_clock::now() >= deadline)
        return core::fail("Windows global hooks did not stop before run-mode handoff");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  auto* tray = app.try_state<commands::system_tray::MainTrayState>();
  if (tray == nullptr || !tray->icon) return false;
  tray->icon.reset();
  return true;
}

}  // namespace velquist_lib
