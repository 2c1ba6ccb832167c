#include "src/window_behaviour/native_window_reports.h"

#include "src/shell/native_window_sync.h"
#include "src/window_behaviour/translation_blur_hide.h"
#include "src/window_behaviour/window_lifecycle.h"

namespace velquist_lib::commands::window {

void report_native_window_message(shell::App& app, std::string_view label, platform::Hwnd hwnd,
                                  std::uint32_t message, platform::WParam wparam,
                                  platform::LParam lparam) {
  switch (message) {
    case platform::wm::size:
    case platform::wm::move:
      shell::observe_native_window_change(app, label, hwnd);
      return;
    case platform::wm::dpichanged:
      // The low word is the new horizontal DPI.
      shell::observe_native_scale_change(app, label, static_cast<std::uint32_t>(wparam & 0xFFFFu));
      return;
    case platform::wm::settingchange:
      if (platform::setting_change_area(lparam) == platform::immersive_color_set_area)
        shell::observe_native_theme_change(app, label);
      return;
    case platform::wm::activate:
      // WM_ACTIVATE, not WM_KILLFOCUS: the keyboard focus moves into the
      // page's own child window while the top-level window stays active.
      shell::observe_native_focus_change(app, label, (wparam & 0xFFFFu) != platform::wa::inactive);
      // Gained or lost alike: the decision reads the panel's state afresh.
      if (label != "translation") return;
      if (auto* blur = app.try_state<TranslationBlurState>()) {
        decide_translation_blur_hide(app, TranslationBlurSource::window_focus_event,
                                     raise_translation_blur_generation(*blur));
      }
      return;
    default:
      return;
  }
}

}  // namespace velquist_lib::commands::window
