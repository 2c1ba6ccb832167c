#pragma once

#include "src/core/clock.h"
#include "src/shell/invoke.h"

// The capsule's growth commands and the native diagnostics clock.
namespace velquist_lib::command_wrappers {

// How a growth waits for its next frame; tests give it a manual clock before
// a growth runs, so no test waits on the real clock.
struct LightWindowGrowthPacing {
  const core::Clock* clock = &core::system_clock();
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
