#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "src/core/clock.h"
#include "src/core/poison_mutex.h"
#include "src/shell/window_event.h"

namespace shell {
class App;
}  // namespace shell

// A debug trace of what the main window did (size, position, focus, scale
// factor and theme), so the
// freeze watchdog's lines can be read against it. It only logs and counts.
namespace velquist_lib::commands::webview_liveness {

inline constexpr std::int64_t native_window_log_throttle_ms = 250;

// A last-logged time, shared by the events of one kind.
struct NativeWindowLogThrottle {
  core::PoisonMutex<std::int64_t> last_logged_ms{0};
};

// True when at least 250 ms passed since the last logged time, which then
// becomes now_ms; otherwise false and the time is kept.
bool throttle_native_window_log(NativeWindowLogThrottle& throttle, std::int64_t now_ms);

// The observer of one window, registered once by the setup.
struct NativeWindowEventLog {
  explicit NativeWindowEventLog(std::string window_label,
                                const core::Clock* events_clock = &core::system_clock())
      : label(std::move(window_label)), clock(events_clock) {}
  const std::string label;
  const core::Clock* const clock;
  std::atomic<std::uint64_t> resize_count{0};
  std::atomic<std::uint64_t> move_count{0};
  NativeWindowLogThrottle resize_throttle;
  NativeWindowLogThrottle move_throttle;
};

// Registers the observer for "main"; a second call leaves the first.
void register_main_window_event_log(shell::App& app);

// Main thread: one event of any window; only the observed window's count.
void observe_native_window_on_main_thread(shell::App& app, const shell::WindowEvent& event);

}  // namespace velquist_lib::commands::webview_liveness
