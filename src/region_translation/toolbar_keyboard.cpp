#include "src/region_translation/toolbar_keyboard.h"

#include <string>

#include "src/platform/windowing.h"
#include "src/region_translation/toolbar_host.h"
#include "src/region_translation/translation_intents.h"
#include "src/shell/app.h"
#include "src/window_behaviour/window_foreground_activation.h"
#include "src/window_behaviour/window_lifecycle_show.h"

namespace velquist_lib::region_translation {

namespace {

namespace cw = commands::window;

core::Result<platform::Hwnd> ready_toolbar_window(shell::App& app) {
  auto& state = app.state<RegionTranslationToolbarHostState>();
  const std::uint64_t generation = state.current_generation.load();
  if (generation == 0 || !is_toolbar_generation_ready(state, generation))
    return core::fail("toolbar host is not ready");
  if (!app.window(region_translation_toolbar_label)) return core::fail("toolbar host is absent");
  return platform::Hwnd{TRY(cw::hosted_window_handle(app, region_translation_toolbar_label))};
}

core::Status take_keys(shell::App& app, RegionTranslationToolbarHostState& state) {
  const platform::Hwnd toolbar = TRY(ready_toolbar_window(app));
  const platform::Hwnd before = platform::get_foreground_window();
  if (before == toolbar) return {};
  TRY(cw::activate_window_foreground(app, region_translation_toolbar_label));
  if (platform::get_foreground_window() != toolbar)
    return core::fail("the toolbar could not take the keyboard");
  state.keyboard_return_window.store(before.value);
  return {};
}

void give_keys_back(shell::App& app, RegionTranslationToolbarHostState& state) {
  const platform::Hwnd back{state.keyboard_return_window.exchange(0)};
  if (!back || !platform::is_window(back)) return;
  auto toolbar = cw::hosted_window_handle(app, region_translation_toolbar_label);
  if (!toolbar || platform::get_foreground_window() != platform::Hwnd{*toolbar}) return;
  (void)platform::set_foreground_window(back);
}

}  // namespace

core::Status set_region_translation_toolbar_keyboard_focus(shell::App& app, std::string_view caller,
                                                           bool focused) {
  if (caller != region_translation_toolbar_label)
    return core::fail("toolbar keyboard focus is only taken by the toolbar WebView");
  auto& state = app.state<RegionTranslationToolbarHostState>();
  if (focused) return take_keys(app, state);
  give_keys_back(app, state);
  return {};
}

void handle_region_translation_toolbar_focus_event(shell::App& app,
                                                   const shell::WindowEvent& event) {
  if (event.window_label != region_translation_toolbar_label ||
      event.kind != shell::WindowEventKind::focus_lost)
    return;
  auto* state = app.try_state<RegionTranslationToolbarHostState>();
  if (state == nullptr) return;
  state->keyboard_return_window.store(0);
  (void)app.emit_to(region_translation_toolbar_label, toolbar_focus_lost_event,
                    core::Json(nullptr));
}

}  // namespace velquist_lib::region_translation
