#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/clock.h"
#include "src/core/result.h"
#include "src/window_behaviour/lifecycle_arguments.h"
#include "src/window_behaviour/light_window_geometry.h"
#include "src/window_behaviour/window_lifecycle.h"

namespace shell {
class App;
}  // namespace shell

// Putting a light window at a logical frame and revealing it on top without
// activating it: the host window first, then its page sized to the new client
// area, and only then shown, so it never appears at its old size.
namespace velquist_lib::commands::window {

// Main thread. Moves and sizes the window (z-order kept), then its page.
core::Status apply_light_window_frame(shell::App& app, std::string_view label,
                                      const LogicalFrame& frame);

// Main thread. Topmost, sized, page sized, then shown without activation; a
// failed page step leaves a hidden window hidden.
core::Status place_and_reveal_light_window(shell::App& app, std::string_view label,
                                           const LogicalFrame& frame);

// Any thread, through the guarded dispatch ("commit guarded window show",
// timed by `dispatch_clock`): claims the reveal when the requested lifecycle
// in `lifecycles` is `expected`, reveals, publishes. No record when stale or
// overtaken; on failure the claim is compensated and the error answered.
core::Result<std::optional<WindowLifecycleRecord>> reveal_light_window_if_current(
    shell::App& app, WindowLifecycleStateMap& lifecycles, const core::Clock& dispatch_clock,
    std::string label, LogicalFrame frame, ExpectedLifecycle expected);

// Any thread ("mutate guarded window"): true when applied and still current.
core::Result<bool> set_light_window_geometry_if_current(shell::App& app,
                                                        const core::Clock& dispatch_clock,
                                                        std::string label, LogicalFrame frame,
                                                        ExpectedLifecycle expected);

}  // namespace velquist_lib::commands::window
