// The display port on the model's monitors.
#include "src/platform/display.h"

#include "src/platform/standin/desktop/window_internals.h"

namespace platform {

using standin::DesktopState;
using standin::fault_of;
using standin::model;
using standin::MonitorSpec;
using standin::win32_fail;
using standin::WindowRecord;

namespace {

// Monitor handles are their index plus a base, stable while the list is.
constexpr std::uintptr_t monitor_handle_base = 0x0001'0001;

Hmonitor handle_of(std::size_t index) {
  return Hmonitor{monitor_handle_base + index};
}

const MonitorSpec* monitor_of_locked(DesktopState& state, Hmonitor monitor) {
  if (monitor.value < monitor_handle_base) return nullptr;
  const std::size_t index = monitor.value - monitor_handle_base;
  return index < state.monitors.size() ? &state.monitors[index] : nullptr;
}

std::int64_t distance_squared(const Rect& rect, Point p) {
  const std::int64_t dx = p.x < rect.left     ? rect.left - p.x
                          : p.x >= rect.right ? p.x - rect.right + 1
                                              : 0;
  const std::int64_t dy = p.y < rect.top       ? rect.top - p.y
                          : p.y >= rect.bottom ? p.y - rect.bottom + 1
                                               : 0;
  return dx * dx + dy * dy;
}

Hmonitor fallback_locked(DesktopState& state, std::uint32_t flags, Point near) {
  if (state.monitors.empty() || flags == monitor_default::tonull) return Hmonitor{};
  if (flags == monitor_default::toprimary) {
    for (std::size_t i = 0; i < state.monitors.size(); ++i) {
      if (state.monitors[i].primary) return handle_of(i);
    }
    return handle_of(0);
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < state.monitors.size(); ++i) {
    if (distance_squared(state.monitors[i].rect, near) <
        distance_squared(state.monitors[best].rect, near))
      best = i;
  }
  return handle_of(best);
}

Hmonitor from_rect_locked(DesktopState& state, const Rect& rect, std::uint32_t flags) {
  std::int64_t best_area = 0;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < state.monitors.size(); ++i) {
    const Rect overlap = intersect_rects(state.monitors[i].rect, rect);
    const std::int64_t area = static_cast<std::int64_t>(overlap.width()) * overlap.height();
    if (area > best_area) {
      best_area = area;
      best = i;
    }
  }
  if (best) return handle_of(*best);
  return fallback_locked(state, flags,
                         Point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

}  // namespace

Win32Result<std::vector<Hmonitor>> enum_display_monitors() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "EnumDisplayMonitors")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  std::vector<Hmonitor> out;
  for (std::size_t i = 0; i < state.monitors.size(); ++i) out.push_back(handle_of(i));
  return out;
}

Win32Result<MonitorInfo> get_monitor_info(Hmonitor monitor) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetMonitorInfoW")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  const MonitorSpec* spec = monitor_of_locked(state, monitor);
  if (spec == nullptr) return win32_fail(error_code::invalid_parameter);
  return MonitorInfo{spec->rect, spec->work_area, spec->primary ? monitorinfof_primary : 0u,
                     spec->device_name};
}

Hmonitor monitor_from_point(Point point, std::uint32_t flags) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  for (std::size_t i = 0; i < state.monitors.size(); ++i) {
    if (state.monitors[i].rect.contains(point)) return handle_of(i);
  }
  return fallback_locked(state, flags, point);
}

Hmonitor monitor_from_rect(const Rect& rect, std::uint32_t flags) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  return from_rect_locked(state, rect, flags);
}

Hmonitor monitor_from_window(Hwnd hwnd, std::uint32_t flags) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return fallback_locked(state, flags, state.cursor);
  return from_rect_locked(state, state.screen_rect_locked(*window), flags);
}

HResultResult<std::uint32_t> get_dpi_for_monitor(Hmonitor monitor) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetDpiForMonitor"))
    return std::unexpected(static_cast<HResult>(fault->code));
  std::lock_guard lock(state.mutex);
  const MonitorSpec* spec = monitor_of_locked(state, monitor);
  if (spec == nullptr) return std::unexpected(hresult::e_invalidarg);
  return spec->dpi;
}

}  // namespace platform
