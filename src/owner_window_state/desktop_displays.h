#pragma once

#include <optional>

#include "src/owner_window_state/window_frame_placement.h"

// The displays as the window-state saves see them, read afresh each time
// from the monitor port.
namespace velquist_lib::owner_window_state {

inline constexpr std::string_view display_id_prefix = "windows-monitor-";

// One display per monitor, ids from the trimmed device names, laid out into
// one logical desktop (`lay_out_desktop`); none when the monitors cannot be
// read or do not make one desktop.
std::optional<DesktopTopology> capture_desktop_displays();

// The display whose logical bounds hold the desktop origin, when exactly one does.
std::optional<std::string> display_holding_origin(const std::vector<TopologyDisplay>& displays);

}  // namespace velquist_lib::owner_window_state
