#include "src/commands/window/main_window_reveal.h"

#include <algorithm>

#include "src/application_actions/application_action_vocabulary.h"
#include "src/commands/window/window_handle.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/platform/windowing.h"

namespace velquist_lib::commands::window {

bool is_reveal_intent_name(std::string_view name) {
  const auto& texts = application_actions::reveal_intent_texts;
  return std::any_of(texts.begin(), texts.end(), [name](const auto& entry) { return entry.second == name; });
}

core::Result<bool> reveal_main_window(shell::App& app, std::string_view) {
  constexpr std::string_view main_label = "main";
  TRY(app.set_window_minimized(main_label, false));
  TRY(app.show_window(main_label));
  // A recovery restart brings the main window back on screen when the user had it there.
  if (auto* recovery = app.try_state<main_window_recovery::MainWindowRecoveryState>()) recovery->mark_main_window_shown();
  TRY(app.focus_window(main_label));
  // The system may refuse the foreground (its lock); the window is shown all the same.
  if (auto hwnd = window_handle(app, main_label)) {
    (void)platform::show_window(*hwnd, platform::sw::show);
    (void)platform::set_foreground_window(*hwnd);
  }
  return true;
}

}  // namespace velquist_lib::commands::window
