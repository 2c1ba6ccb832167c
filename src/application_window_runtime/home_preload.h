#pragma once

#include <chrono>
#include <functional>

#include "src/application_window_runtime/application_window_runtime.h"

namespace shell {
class App;
}  // namespace shell

// The native side of the renderer's home preload deadline.
namespace velquist_lib::application_window_runtime {

inline constexpr std::chrono::milliseconds home_preload_deadline{15000};

// Runs `reached` home_preload_deadline after the call, on the window
// runtime's timers (a hand-driven queue in tests); no thread waits.
void run_at_home_preload_deadline(shell::App& app, ApplicationWindowRuntime& runtime,
                                  std::function<void()> reached);

}  // namespace velquist_lib::application_window_runtime
