#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/owner_window_state/window_frame_placement.h"

// The displays laid out into one logical desktop: the primary (the display
// holding the physical origin) at its physical place divided by its scale,
// every other one placed edge to edge beside a display already placed, in
// its own scale. Pure.
namespace velquist_lib::owner_window_state {

struct MonitorEntry {
  std::optional<std::string> name;  // the device name
  FloatRect physical_bounds;
  FloatRect physical_work_area;
  double scale_factor = 1;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
};

// Ordered by device name (byte-wise), then pixel size and physical place.
// None when a name is missing or repeated, a number is not sound, no display
// or several hold the origin, a display touches none placed before it, two
// placements disagree, two displays overlap, or a work area leaves its display.
std::optional<DesktopTopology> lay_out_desktop(std::vector<MonitorEntry> monitors);

}  // namespace velquist_lib::owner_window_state
