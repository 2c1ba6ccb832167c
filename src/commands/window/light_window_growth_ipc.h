#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "src/shell/invoke.h"

// The capsule's growth commands and the native diagnostics clock.
namespace velquist_lib::command_wrappers {

// How a growth waits for its next frame; tests replace both before a growth
// runs, so no test waits on the real clock.
struct LightWindowGrowthPacing {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::steady_clock::time_point)> sleep_until = [](std::chrono::steady_clock::time_point at) {
    std::this_thread::sleep_until(at);
  };
};

// {label, operationId, from, target, durationMs, expectedVersion,
// expectedIntent, highlightSessionId?, diagnostics?}: the applied target,
// null, or an error text. Holds one blocking worker while it runs.
void animate_light_window_growth_if_lifecycle_current(shell::Invoke call);
// {label, operationId, target, expectedVersion, expectedIntent}: a boolean. Main thread.
void retarget_light_window_growth_if_current(shell::Invoke call);
// {operationId}: a boolean. Main thread.
void cancel_light_window_growth(shell::Invoke call);
// {}: {available: false, clockId, receivedMs, sentMs}.
void get_mini_growth_native_clock(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
