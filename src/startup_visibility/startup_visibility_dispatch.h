#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// Revealing the main window from any thread without racing the start-up
// visibility decision: the work runs on the window thread, and a reveal that
// comes before the decision is carried out waits for it on the ready gate and
// turns a hidden start into a visible one.
namespace velquist_lib::startup_visibility {

// Shows the main window on the window thread; true when it is visible after.
using ShowMainWindow = std::function<core::Result<bool>(shell::App& app)>;

// How long a caller off the window thread waits for its answer: the window
// thread may be busy, never wedged for good.
inline constexpr std::chrono::milliseconds reveal_answer_wait_ms{10000};

// Any thread; blocks until the window thread answered (inline on it).
core::Result<bool> dispatch_startup_visibility(
    shell::App& app, ShowMainWindow show_main,
    std::chrono::milliseconds wait = reveal_answer_wait_ms);

// A launch whose content (deep links, package files) goes to the renderer,
// whose route then reveals the window: before the commit it only marks a
// reveal as requested, so a hidden start is neither hidden nor shown. Window
// thread; failures are logged and the reveal marked all the same.
void dispatch_startup_visibility_to_window_thread(shell::App& app);

// The start-hidden setting for a later autostart launch: true only when
// settings.json reads and "app.startHidden" is the boolean true.
bool read_start_hidden_setting(const core::Result<std::filesystem::path>& settings_store);

}  // namespace velquist_lib::startup_visibility
