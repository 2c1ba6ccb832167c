#pragma once

#include <chrono>
#include <functional>

#include "src/core/result.h"
#include "src/shell/app.h"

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
core::Result<bool> dispatch_startup_visibility(shell::App& app, ShowMainWindow show_main,
                                               std::chrono::milliseconds wait = reveal_answer_wait_ms);

}  // namespace velquist_lib::startup_visibility
