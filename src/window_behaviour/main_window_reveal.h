#pragma once

#include <string_view>

#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// Bringing the main window to the user: shown, restored from the taskbar and
// in the foreground. Main thread.
namespace velquist_lib::commands::window {

inline constexpr std::string_view default_reveal_intent = "in_app_action";

// One of the reveal intents of the action vocabulary.
bool is_reveal_intent_name(std::string_view name);

// Any thread: show_main on the window thread, ordered against the start-up
// visibility commit. True when it showed the window.
core::Result<bool> reveal_main_window(shell::App& app, std::string_view intent);

}  // namespace velquist_lib::commands::window
