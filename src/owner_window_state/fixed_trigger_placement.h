#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/owner_window_state/window_frame_placement.h"
#include "src/owner_window_state/window_state_file.h"

namespace shell {
class App;
}  // namespace shell

// The translation panel shown at a fixed trigger point: back where the
// window-state file remembers it, else centred on the trigger's display.
namespace velquist_lib::owner_window_state {

inline constexpr double translation_panel_minimum_width = 300;
inline constexpr double translation_panel_minimum_height = 400;

// The display whose logical bounds hold the point (half-open), when exactly one does.
std::optional<std::string> display_at_logical_point(const DesktopTopology& topology, double x,
                                                    double y);

// The panel's physical outer position and size, or "trigger display is
// unavailable", "translation window position is invalid", "translation window
// placement is unavailable", "translation window position projection failed".
core::Result<PhysicalFrame> plan_translation_panel_at_fixed_trigger(
    const DesktopTopology& topology, std::string_view trigger_display_id,
    const LogicalWindowSize& panel_size, const WindowStateFileLoad& remembered);

// Moves the panel there (its size unchanged). Main thread; reads the file,
// never writes it.
core::Status place_translation_panel_at_fixed_trigger(shell::App& app, double trigger_x,
                                                      double trigger_y);

}  // namespace velquist_lib::owner_window_state
