/*
 * Reads the desktop's monitors through the platform layer and describes them, with the cursor
 * position, as JSON that tells whether the overlay can run. The capability call builds on the
 * monitor list, which turns each handle into bounds, work area, id, primary flag and DPI. Nothing
 * is cached, so each call sees the desktop as it is then. Failed reads shorten the list or leave
 * defaults; they are not reported as errors.
 */
#include "src/region_translation/region_monitors.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "src/owner_window_state/desktop_displays.h"
#include "src/platform/display.h"
#include "src/platform/input.h"

namespace velquist_lib::region_translation {

namespace {

// x may be negative left of the primary: left -1920, right 0 gives x -1920, width 1920. Clamping
// at 0 comes before the cast, since a negative width would wrap to a huge unsigned one.
PhysicalRect physical(const platform::Rect& rect) {
  return {rect.left, rect.top, static_cast<std::uint32_t>(std::max(rect.right - rect.left, 0)),
          static_cast<std::uint32_t>(std::max(rect.bottom - rect.top, 0))};
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::uint32_t clamped_monitor_dpi(double scale) {
  const double dpi = std::round(scale * 96.0);
  // Written as a negated test so that NaN, which fails every comparison, also ends at 96. Scale
  // 1.5 gives 144, 0.5 gives 48 and is raised to 96, 10 gives 960 and is cut to 768.
  if (!(dpi >= 96.0)) return 96;
  return static_cast<std::uint32_t>(std::min(dpi, 768.0));
}

std::vector<RegionTranslationMonitor> region_translation_monitors() {
  std::vector<RegionTranslationMonitor> monitors;
  auto handles = platform::enum_display_monitors();
  if (!handles) return monitors;
  const platform::Hmonitor primary =
      platform::monitor_from_point({0, 0}, platform::monitor_default::toprimary);
  std::optional<PhysicalRect> primary_bounds;
  if (auto info = platform::get_monitor_info(primary)) primary_bounds = physical(info->monitor);
  for (platform::Hmonitor handle : *handles) {
    auto info = platform::get_monitor_info(handle);
    if (!info) continue;
    RegionTranslationMonitor monitor;
    monitor.bounds = physical(info->monitor);
    monitor.work_area = physical(info->work);
    const std::string name = trimmed(info->device_name);
    // A name of nothing but whitespace counts as missing, and the id then comes from the bounds,
    // such as "display:-1920:0:1920:1080"; it changes when the monitor is moved or resized.
    monitor.id = name.empty() ? "display:" + std::to_string(monitor.bounds.x) + ":" +
                                    std::to_string(monitor.bounds.y) + ":" +
                                    std::to_string(monitor.bounds.width) + ":" +
                                    std::to_string(monitor.bounds.height)
                              : std::string(owner_window_state::display_id_prefix) + name;
    // Compared by bounds, not by handle; when the primary's info could not be read, no monitor is
    // marked primary.
    monitor.is_primary = primary_bounds && *primary_bounds == monitor.bounds;
    const auto dpi = platform::get_dpi_for_monitor(handle);
    monitor.dpi = clamped_monitor_dpi(dpi ? static_cast<double>(*dpi) / 96.0 : 1.0);
    monitors.push_back(std::move(monitor));
  }
  return monitors;
}

core::Json region_translation_native_capability(bool capture_exclusion_supported) {
  const std::vector<RegionTranslationMonitor> monitors = region_translation_monitors();
  core::Json json = core::Json::object();
  json["available"] = capture_exclusion_supported && !monitors.empty();
  // Missing capture exclusion outranks an empty monitor list, so with both only the first is
  // named.
  json["reason"] = !capture_exclusion_supported ? core::Json("capture-exclusion-unavailable")
                   : monitors.empty()           ? core::Json("no-frame")
                                                : core::Json(nullptr);
  core::Json list = core::Json::array();
  for (const auto& monitor : monitors) list.push_back(to_json(monitor));
  json["monitors"] = std::move(list);
  if (auto cursor = platform::get_cursor_pos()) {
    json["pointer"] = core::Json{{"x", cursor->x}, {"y", cursor->y}};
  } else {
    json["pointer"] = nullptr;
  }
  return json;
}

}  // namespace velquist_lib::region_translation
