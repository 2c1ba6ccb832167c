// The windowing port's geometry, z-order and visibility, on the model.
#include <algorithm>
#include <cmath>
#include <utility>

#include "src/platform/input.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/window_region.h"
#include "src/platform/windowing.h"

namespace platform {

using standin::activate_window_in;
using standin::DesktopState;
using standin::Fault;
using standin::fault_of;
using standin::FaultMode;
using standin::model;
using standin::post_visibility_event_locked;
using standin::prepend_window;
using standin::win32_fail;
using standin::WindowRecord;

namespace {

// WM_SIZE's wParam: how the window is shown after the change.
WParam size_kind(std::uint32_t style) {
  if ((style & ws::minimize) != 0) return 1;  // SIZE_MINIMIZED
  if ((style & ws::maximize) != 0) return 2;  // SIZE_MAXIMIZED
  return 0;                                   // SIZE_RESTORED
}

LParam size_lparam(std::int32_t width, std::int32_t height) {
  return static_cast<LParam>((static_cast<std::uint32_t>(height & 0xFFFF) << 16) |
                             static_cast<std::uint32_t>(width & 0xFFFF));
}

// Applies one SetWindowPos to the model and tells the window; lock not held.
Win32Result<void> apply_window_pos(DesktopState& state, Hwnd hwnd, Hwnd insert_after,
                                   std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::uint32_t flags) {
  bool moved = false;
  bool sized = false;
  bool shown = false;
  bool hidden = false;
  bool activate = false;
  Rect client;
  WParam shown_as = 0;
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    Rect rect = window->rect;
    if ((flags & swp::nomove) == 0) {
      moved = rect.left != x || rect.top != y;
      rect = offset_rect(rect, x - rect.left, y - rect.top);
    }
    if ((flags & swp::nosize) == 0) {
      const std::int32_t w = std::max(0, width);
      const std::int32_t h = std::max(0, height);
      sized = rect.width() != w || rect.height() != h;
      rect.right = rect.left + w;
      rect.bottom = rect.top + h;
    }
    window->rect = rect;
    if ((flags & swp::nozorder) == 0) {
      if (window->parent) {
        if (WindowRecord* parent = state.find_window_locked(window->parent)) {
          std::erase(parent->children, hwnd);
          if (insert_after == hwnd_bottom) {
            parent->children.push_back(hwnd);
          } else {
            prepend_window(parent->children, hwnd);
          }
        }
      } else if (!window->message_only) {
        if (insert_after == hwnd_topmost) {
          window->ex_style |= ws_ex::topmost;
          place_in_front(state, *window);
        } else if (insert_after == hwnd_notopmost) {
          window->ex_style &= ~ws_ex::topmost;
          place_in_front(state, *window);
        } else if (insert_after == hwnd_top) {
          place_in_front(state, *window);
        } else if (insert_after == hwnd_bottom) {
          place_at_back(state, *window);
        } else if (insert_after != hwnd) {
          place_after(state, *window, insert_after);
        }
      }
    }
    const bool was_visible = (window->style & ws::visible) != 0;
    if ((flags & swp::showwindow) != 0 && !was_visible) {
      window->style |= ws::visible;
      shown = true;
    } else if ((flags & swp::hidewindow) != 0 && was_visible) {
      window->style &= ~ws::visible;
      hidden = true;
    }
    if (shown) post_visibility_event_locked(state, *window, true);
    if (hidden) {
      post_visibility_event_locked(state, *window, false);
      if (state.foreground == hwnd) {
        state.foreground = null_hwnd;
        state.foreground_pending_since = state.clock.monotonic();
        state.settle_foreground_locked();
      }
    }
    activate = (flags & swp::noactivate) == 0 && !window->parent && !window->message_only &&
               (window->style & ws::visible) != 0 && (window->ex_style & ws_ex::noactivate) == 0 &&
               !hidden;
    client = state.client_screen_rect_locked(*window);
    shown_as = size_kind(window->style);
  }
  if (shown || hidden) state.notify_window(hwnd, wm::showwindow, shown ? 1 : 0, 0);
  state.notify_window(hwnd, wm::windowposchanged, 0, 0);
  if (moved) state.notify_window(hwnd, wm::move, 0, size_lparam(client.left, client.top));
  if (sized)
    state.notify_window(hwnd, wm::size, shown_as, size_lparam(client.width(), client.height()));
  if (activate) (void)activate_window_in(state, hwnd, false, false);
  state.tell_observers({hwnd}, {});
  return {};
}

}  // namespace

Win32Result<Rect> get_window_rect(Hwnd hwnd) {
  DesktopState& state = model();
  const std::optional<Fault> fault = fault_of(state, "GetWindowRect");
  if (fault && fault->mode != FaultMode::skew) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  const Rect rect = state.screen_rect_locked(*window);
  if (fault && fault->mode == FaultMode::skew)
    return offset_rect(rect, fault->skew_x, fault->skew_y);
  return rect;
}

Win32Result<Rect> get_client_rect(Hwnd hwnd) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetClientRect")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  const Rect client = state.client_screen_rect_locked(*window);
  return Rect{0, 0, client.width(), client.height()};
}

Win32Result<Point> client_to_screen(Hwnd hwnd, Point point) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  const Rect client = state.client_screen_rect_locked(*window);
  return Point{point.x + client.left, point.y + client.top};
}

Win32Result<Point> screen_to_client(Hwnd hwnd, Point point) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  const Rect client = state.client_screen_rect_locked(*window);
  return Point{point.x - client.left, point.y - client.top};
}

Win32Result<void> set_window_pos(Hwnd hwnd, Hwnd insert_after, std::int32_t x, std::int32_t y,
                                 std::int32_t width, std::int32_t height, std::uint32_t flags) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetWindowPos")) return win32_fail(fault->code);
  return apply_window_pos(state, hwnd, insert_after, x, y, width, height, flags);
}

Win32Result<void> move_window(Hwnd hwnd, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, bool repaint) {
  (void)repaint;
  DesktopState& state = model();
  if (auto fault = fault_of(state, "MoveWindow")) return win32_fail(fault->code);
  return apply_window_pos(state, hwnd, null_hwnd, x, y, width, height,
                          swp::nozorder | swp::noactivate);
}

bool show_window(Hwnd hwnd, std::int32_t command) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "ShowWindow")) return false;
  bool was_visible = false;
  bool changed_visibility = false;
  bool activate = false;
  bool now_visible = false;
  // A change of the shown state or of the frame is told as Windows tells it.
  bool resized = false;
  bool moved = false;
  WParam shown_as = 0;
  Rect client;
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return false;
    was_visible = (window->style & ws::visible) != 0;
    const Rect rect_before = window->rect;
    const std::uint32_t state_before = window->style & (ws::minimize | ws::maximize);
    const bool top_level = !window->parent && !window->message_only;
    auto restore = [&] {
      if ((window->style & (ws::maximize | ws::minimize)) != 0 && window->normal_rect) {
        window->rect = *window->normal_rect;
        window->normal_rect.reset();
      }
      window->style &= ~(ws::maximize | ws::minimize);
    };
    switch (command) {
      case sw::hide:
        window->style &= ~ws::visible;
        break;
      case sw::shownormal:
      case sw::restore:
        restore();
        window->style |= ws::visible;
        activate = top_level;
        break;
      case sw::show:
        window->style |= ws::visible;
        activate = top_level;
        break;
      case sw::shownoactivate:
      case sw::showna:
        window->style |= ws::visible;
        break;
      case sw::showmaximized: {
        if (!window->normal_rect) window->normal_rect = window->rect;
        window->style = (window->style | ws::visible | ws::maximize) & ~ws::minimize;
        if (top_level) {
          const Rect screen = state.screen_rect_locked(*window);
          const Point center{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
          for (const auto& monitor : state.monitors) {
            if (monitor.rect.contains(center)) window->rect = monitor.work_area;
          }
        }
        activate = top_level;
        break;
      }
      case sw::showminimized:
      case sw::minimize:
      case sw::showminnoactive:
        if (!window->normal_rect) window->normal_rect = window->rect;
        window->style = (window->style | ws::visible | ws::minimize) & ~ws::maximize;
        break;
      default:
        return was_visible;
    }
    resized = (window->style & (ws::minimize | ws::maximize)) != state_before ||
              window->rect.width() != rect_before.width() ||
              window->rect.height() != rect_before.height();
    moved = window->rect.left != rect_before.left || window->rect.top != rect_before.top;
    shown_as = size_kind(window->style);
    client = state.client_screen_rect_locked(*window);
    now_visible = (window->style & ws::visible) != 0;
    changed_visibility = now_visible != was_visible;
    if (changed_visibility) post_visibility_event_locked(state, *window, now_visible);
    const bool leaves_foreground = !now_visible || (window->style & ws::minimize) != 0;
    if (leaves_foreground && state.foreground == hwnd) {
      state.foreground = null_hwnd;
      state.foreground_pending_since = state.clock.monotonic();
      state.settle_foreground_locked();
    }
    if ((window->ex_style & ws_ex::noactivate) != 0) activate = false;
  }
  if (changed_visibility) state.notify_window(hwnd, wm::showwindow, now_visible ? 1 : 0, 0);
  if (moved) state.notify_window(hwnd, wm::move, 0, size_lparam(client.left, client.top));
  if (resized)
    state.notify_window(hwnd, wm::size, shown_as, size_lparam(client.width(), client.height()));
  if (activate) (void)activate_window_in(state, hwnd, false, false);
  state.tell_observers({hwnd}, {});
  return was_visible;
}

std::uint32_t get_dpi_for_window(Hwnd hwnd) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return 0;
  return state.info_locked(*window).dpi;
}

Win32Result<void> set_window_rgn(Hwnd hwnd, std::optional<Region> region, bool redraw) {
  (void)redraw;
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetWindowRgn")) return win32_fail(fault->code);
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    window->region = std::move(region);
  }
  state.tell_observers({hwnd}, {});
  return {};
}

Win32Result<Region> create_round_rect_rgn(Rect bounds, std::int32_t ellipse_width,
                                          std::int32_t ellipse_height) {
  if (auto fault = fault_of(model(), "CreateRoundRectRgn")) return win32_fail(fault->code);
  Region region;
  const std::int32_t width = bounds.right - bounds.left - 1;
  const std::int32_t height = bounds.bottom - bounds.top - 1;
  if (width <= 0 || height <= 0) return region;
  const std::int32_t r =
      std::clamp(std::min(ellipse_width, ellipse_height) / 2, 0, std::min(width, height) / 2);
  for (std::int32_t row = 0; row < r; ++row) {
    // How far the corner's quarter ellipse stands in from the side on this row.
    const double dy = static_cast<double>(r) - (static_cast<double>(row) + 0.5);
    const double inside = std::sqrt(std::max(0.0, static_cast<double>(r) * r - dy * dy));
    const auto inset = static_cast<std::int32_t>(std::lround(static_cast<double>(r) - inside));
    region.rects.push_back(Rect{bounds.left + inset, bounds.top + row, bounds.left + width - inset,
                                bounds.top + row + 1});
    region.rects.push_back(Rect{bounds.left + inset, bounds.top + height - 1 - row,
                                bounds.left + width - inset, bounds.top + height - row});
  }
  if (height - 2 * r > 0)
    region.rects.push_back(
        Rect{bounds.left, bounds.top + r, bounds.left + width, bounds.top + height - r});
  return region;
}

std::optional<Region> get_window_rgn(Hwnd hwnd) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return std::nullopt;
  return window->region;
}

namespace {

// Whether a window takes the point in hit testing: visible, enabled, inside its
// rect and region, and not click-through.
bool hit_locked(DesktopState& state, const WindowRecord& window, Point screen) {
  if ((window.style & ws::visible) == 0 || (window.style & ws::disabled) != 0) return false;
  if ((window.style & ws::minimize) != 0 || window.message_only) return false;
  if ((window.ex_style & (ws_ex::layered | ws_ex::transparent)) ==
      (ws_ex::layered | ws_ex::transparent))
    return false;
  const Rect rect = state.screen_rect_locked(window);
  if (!rect.contains(screen)) return false;
  if (window.region) {
    const Point local{screen.x - rect.left, screen.y - rect.top};
    return std::any_of(window.region->rects.begin(), window.region->rects.end(),
                       [&](const Rect& part) { return part.contains(local); });
  }
  return true;
}

Hwnd deepest_child_locked(DesktopState& state, Hwnd parent, Point screen) {
  WindowRecord* window = state.find_window_locked(parent);
  if (window == nullptr) return parent;
  for (Hwnd child : window->children) {
    WindowRecord* record = state.find_window_locked(child);
    if (record != nullptr && hit_locked(state, *record, screen))
      return deepest_child_locked(state, child, screen);
  }
  return parent;
}

}  // namespace

Hwnd window_from_point(Point screen_point) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  for (Hwnd hwnd : state.z_order) {
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window != nullptr && hit_locked(state, *window, screen_point)) {
      return deepest_child_locked(state, hwnd, screen_point);
    }
  }
  return null_hwnd;
}

Hwnd child_window_from_point(Hwnd parent, Point client_point) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(parent);
  if (window == nullptr) return null_hwnd;
  const Rect client = state.client_screen_rect_locked(*window);
  const Point screen{client_point.x + client.left, client_point.y + client.top};
  if (!client.contains(screen)) return null_hwnd;
  for (Hwnd child : window->children) {
    WindowRecord* record = state.find_window_locked(child);
    if (record != nullptr && state.screen_rect_locked(*record).contains(screen)) return child;
  }
  return parent;
}

struct DeferredPositions {
  struct Entry {
    Hwnd hwnd;
    Hwnd insert_after;
    std::int32_t x, y, width, height;
    std::uint32_t flags;
  };
  std::vector<Entry> entries;
  bool failed = false;
};

Win32Result<std::shared_ptr<DeferredPositions>> begin_defer_window_pos(std::int32_t count) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "BeginDeferWindowPos")) return win32_fail(fault->code);
  if (count < 0) return win32_fail(error_code::invalid_parameter);
  auto batch = std::make_shared<DeferredPositions>();
  batch->entries.reserve(static_cast<std::size_t>(count));
  return batch;
}

Win32Result<void> defer_window_pos(DeferredPositions& batch, Hwnd hwnd, Hwnd insert_after,
                                   std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::uint32_t flags) {
  DesktopState& state = model();
  if (batch.failed) return win32_fail(error_code::invalid_parameter);
  if (auto fault = fault_of(state, "DeferWindowPos")) {
    batch.failed = true;
    return win32_fail(fault->code);
  }
  if (!is_window(hwnd)) {
    batch.failed = true;
    return win32_fail(error_code::invalid_window_handle);
  }
  batch.entries.push_back({hwnd, insert_after, x, y, width, height, flags});
  return {};
}

Win32Result<void> end_defer_window_pos(DeferredPositions& batch) {
  DesktopState& state = model();
  if (batch.failed) return win32_fail(error_code::invalid_parameter);
  if (auto fault = fault_of(state, "EndDeferWindowPos")) return win32_fail(fault->code);
  for (const auto& entry : batch.entries) {
    if (!is_window(entry.hwnd)) return win32_fail(error_code::invalid_window_handle);
  }
  for (const auto& entry : batch.entries) {
    TRY(apply_window_pos(state, entry.hwnd, entry.insert_after, entry.x, entry.y, entry.width,
                         entry.height, entry.flags));
  }
  batch.entries.clear();
  return {};
}

}  // namespace platform
