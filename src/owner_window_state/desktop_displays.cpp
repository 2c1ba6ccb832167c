#include "src/owner_window_state/desktop_displays.h"

#include <algorithm>
#include <cmath>

#include "src/owner_window_state/desktop_layout.h"
#include "src/platform/display.h"

namespace velquist_lib::owner_window_state {

namespace {

FloatRect physical_rect(const platform::Rect& r) {
  return {double(r.left), double(r.top), double(r.right) - double(r.left),
          double(r.bottom) - double(r.top)};
}

}  // namespace

std::optional<DesktopTopology> capture_desktop_displays() {
  auto monitors = platform::enum_display_monitors();
  if (!monitors) return std::nullopt;
  std::vector<MonitorEntry> entries;
  for (platform::Hmonitor monitor : *monitors) {
    auto info = platform::get_monitor_info(monitor);
    if (!info) return std::nullopt;
    auto dpi = platform::get_dpi_for_monitor(monitor);
    const double scale =
        (dpi && *dpi > 0 ? *dpi : platform::default_dpi) / double(platform::default_dpi);
    const FloatRect bounds = physical_rect(info->monitor);
    entries.push_back(MonitorEntry{info->device_name, bounds, physical_rect(info->work), scale,
                                   static_cast<std::uint32_t>(std::max(0.0, bounds.width)),
                                   static_cast<std::uint32_t>(std::max(0.0, bounds.height))});
  }
  return lay_out_desktop(std::move(entries));
}

std::optional<std::string> display_holding_origin(const std::vector<TopologyDisplay>& displays) {
  std::optional<std::string> found;
  for (const TopologyDisplay& d : displays) {
    const FloatRect& b = d.bounds;
    const bool sound = std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) &&
                       std::isfinite(b.height) && b.width > 0 && b.height > 0;
    if (!sound || !(b.x <= 0 && 0 < b.x + b.width && b.y <= 0 && 0 < b.y + b.height)) continue;
    if (found) return std::nullopt;
    found = d.id;
  }
  return found;
}

}  // namespace velquist_lib::owner_window_state
