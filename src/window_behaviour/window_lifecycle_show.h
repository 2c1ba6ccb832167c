#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// Bringing an application window on screen for the user: restored when
// minimized, shown through the window runtime, its frame refreshed, then
// brought to the foreground. Right after a window is made or remade its native
// window may not exist yet; each step on the native window is then tried
// again, and only that failure is.
namespace velquist_lib::commands::window {

inline constexpr std::string_view window_handle_unavailable_text =
    "the underlying handle is not available";
inline constexpr int window_handle_attempts = 10;
inline constexpr std::chrono::milliseconds window_handle_retry_pause{25};

using PauseFor = std::function<void(std::chrono::milliseconds)>;

// Runs `operation` up to `attempts` times, pausing between tries, while it
// fails with a text that contains window_handle_unavailable_text; any other
// failure ends at once. The first value, or the text it gave up at.
template <class T>
core::Result<T> retry_window_handle_operation(const std::function<core::Result<T>()>& operation,
                                              const PauseFor& pause,
                                              int attempts = window_handle_attempts) {
  std::string last = "window handle operation failed";
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    auto result = operation();
    if (result) return result;
    if (result.error().find(window_handle_unavailable_text) == std::string::npos) return result;
    last = std::move(result).error();
    if (attempt < attempts) pause(window_handle_retry_pause);
  }
  return core::fail(std::move(last));
}

// The label's native window; while a window of the label exists without
// one, window_handle_unavailable_text.
core::Result<std::uintptr_t> hosted_window_handle(shell::App& app, std::string_view label);

// Not on the main thread (it pauses): each step hops there. Fails with
// "Window '{label}' not found", "check {label} minimized state: {error}",
// "restore {label} window: {error}", the runtime's show error or the
// activation's.
core::Status show_window_with_lifecycle(shell::App& app, std::string_view label,
                                        std::string_view reveal_intent, const PauseFor& pause);

}  // namespace velquist_lib::commands::window
