#pragma once

#include <cstdint>
#include <string_view>

#include "src/core/result.h"
#include "src/window_behaviour/window_lifecycle.h"

namespace shell {
class App;
}  // namespace shell

// Showing an existing application window without activating it: its window
// procedure in place, the show recorded in the lifecycle map and in the
// window runtime, the topmost-clearing show, then the publication.
namespace velquist_lib::commands::window {

// Main thread. Fails with "Window '{label}' not found" (nothing recorded) or
// the show's own error (the recorded show stays, nothing is published).
core::Result<WindowLifecycleRecord> show_window_by_label(shell::App& app, std::string_view label,
                                                         bool topmost, std::uint8_t open_intent);

}  // namespace velquist_lib::commands::window
