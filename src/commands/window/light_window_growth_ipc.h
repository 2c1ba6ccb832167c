#pragma once

#include "src/core/clock.h"
#include "src/shell/command_rows.h"

// The capsule's growth commands and the native diagnostics clock.
//
// animate_light_window_growth_if_lifecycle_current {label, operationId, from,
// target, durationMs, expectedVersion, expectedIntent, highlightSessionId?,
// diagnostics?}: the applied target, null, or an error text; a thread of the
// blocking pool, held while the growth runs.
// retarget_light_window_growth_if_current {label, operationId, target,
// expectedVersion, expectedIntent}: a boolean; main thread.
// cancel_light_window_growth {operationId}: a boolean; main thread.
// get_mini_growth_native_clock {}: {available: false, clockId, receivedMs,
// sentMs}; main thread.
namespace velquist_lib::commands::window::light_window_growth {

// How a growth waits for its next frame; tests give it a manual clock before
// a growth runs, so no test waits on the real clock.
struct LightWindowGrowthPacing {
  const core::Clock* clock = &core::system_clock();
};

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::light_window_growth
