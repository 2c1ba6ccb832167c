#include "src/window_behaviour/window_material_state.h"

#include "src/shell/app.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;

WindowMaterialEnvironment window_material_environment(shell::App& app) {
  if (auto* given = app.try_state<WindowMaterialOverride>()) {
    return {awr::ChromeEnvironment{given->version, &given->regions}, given->mode};
  }
  return {awr::process_chrome_environment(), awr::resolve_windows_backdrop_mode()};
}

}  // namespace velquist_lib::commands::window
