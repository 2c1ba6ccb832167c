#include "src/lib/product_runtime_activation.h"

#include <chrono>
#include <thread>

#include "src/hooks/input_hook_runtime.h"
#include "src/system_tray/main_tray.h"
#include "src/window_behaviour/translation_foreground_observer.h"

namespace velquist_lib {

core::Status activate_product_runtime(shell::App& app, bool register_foreground_observer) {
  if (register_foreground_observer) commands::window::register_translation_foreground_observer(app);
  // The hooks start without a configuration: the main page sends it with
  // set_capsule_hooks_config.
  auto* hooks = app.try_state<hooks::InputHookRuntime>();
  if (hooks == nullptr) return core::fail("input hooks are not available");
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
