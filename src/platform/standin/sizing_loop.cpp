#include "src/platform/standin/sizing_loop.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "src/platform/standin/desktop/desktop_state.h"
#include "src/platform/windowing.h"

namespace platform::standin {

namespace {

// The frame's width at 96 DPI: the sizing frame and its padding.
constexpr std::int32_t sizing_band_px = 8;
// The smallest frame the system lets a person drag a window to.
constexpr std::int32_t system_min_track_width_px = 136;
constexpr std::int32_t system_min_track_height_px = 39;
constexpr std::uint32_t answer_wait_ms = 1000;

LParam screen_lparam(Point p) {
  return static_cast<LParam>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) |
                             static_cast<std::uint32_t>(p.x & 0xFFFF));
}

bool is_sizing_hit(std::int64_t hit) {
  return hit >= ht::left && hit <= ht::bottomright;
}

bool moves_left(std::int32_t hit) {
  return hit == ht::left || hit == ht::topleft || hit == ht::bottomleft;
}
bool moves_right(std::int32_t hit) {
  return hit == ht::right || hit == ht::topright || hit == ht::bottomright;
}
bool moves_top(std::int32_t hit) {
  return hit == ht::top || hit == ht::topleft || hit == ht::topright;
}
bool moves_bottom(std::int32_t hit) {
  return hit == ht::bottom || hit == ht::bottomleft || hit == ht::bottomright;
}

LResult ask(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  return send_message_timeout(hwnd, message, wparam, lparam, smto::abortifhung, answer_wait_ms)
      .value_or(0);
}

}  // namespace

std::int32_t sizing_border_hit(Hwnd hwnd, Point screen) {
  const auto style = static_cast<std::uint32_t>(get_window_long_ptr(hwnd, gwl::style).value_or(0));
  auto rect = get_window_rect(hwnd);
  if ((style & ws::thickframe) == 0 || (style & (ws::maximize | ws::child)) != 0 || !rect)
    return ht::client;
  const std::uint32_t dpi = std::max<std::uint32_t>(get_dpi_for_window(hwnd), 96);
  const std::int32_t band = static_cast<std::int32_t>(sizing_band_px * dpi / 96);
  const bool left = screen.x < rect->left + band;
  const bool right = screen.x >= rect->right - band;
  const bool top = screen.y < rect->top + band;
  const bool bottom = screen.y >= rect->bottom - band;
  if (top && left) return ht::topleft;
  if (top && right) return ht::topright;
  if (bottom && left) return ht::bottomleft;
  if (bottom && right) return ht::bottomright;
  if (left) return ht::left;
  if (right) return ht::right;
  if (top) return ht::top;
  if (bottom) return ht::bottom;
  return ht::client;
}

std::int32_t sizing_hit_at(Hwnd hwnd, Point screen) {
  const LResult hit = ask(hwnd, wm::nchittest, 0, screen_lparam(screen));
  return is_sizing_hit(hit) ? static_cast<std::int32_t>(hit) : 0;
}

void begin_sizing(DesktopState& state, Hwnd hwnd, std::int32_t hit, Point screen) {
  auto rect = get_window_rect(hwnd);
  if (!rect) return;
  (void)ask(hwnd, wm::entersizemove, 0, 0);
  MinMaxInfo limits;
  limits.min_track_size = Point{system_min_track_width_px, system_min_track_height_px};
  limits.max_track_size =
      Point{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
  (void)ask(hwnd, wm::getminmaxinfo, 0, reinterpret_cast<LParam>(&limits));
  std::lock_guard lock(state.mutex);
  state.sizing = SizingLoop{hwnd, hit, screen, *rect, limits.min_track_size, limits.max_track_size};
}

bool sizing_active(DesktopState& state) {
  std::lock_guard lock(state.mutex);
  return state.sizing.has_value();
}

void continue_sizing(DesktopState& state, Point screen) {
  SizingLoop loop;
  {
    std::lock_guard lock(state.mutex);
    if (!state.sizing) return;
    loop = *state.sizing;
  }
  const std::int32_t dx = screen.x - loop.start.x;
  const std::int32_t dy = screen.y - loop.start.y;
  const Rect& from = loop.start_rect;
  Rect rect = from;
  const auto held = [](std::int32_t extent, std::int32_t least, std::int32_t most) {
    return std::clamp(extent, least, std::max(least, most));
  };
  // The edge the person drags moves; the opposite one stays where it was.
  if (moves_left(loop.hit))
    rect.left =
        from.right - held(from.right - (from.left + dx), loop.min_track.x, loop.max_track.x);
  if (moves_right(loop.hit))
    rect.right = from.left + held(from.right + dx - from.left, loop.min_track.x, loop.max_track.x);
  if (moves_top(loop.hit))
    rect.top =
        from.bottom - held(from.bottom - (from.top + dy), loop.min_track.y, loop.max_track.y);
  if (moves_bottom(loop.hit))
    rect.bottom = from.top + held(from.bottom + dy - from.top, loop.min_track.y, loop.max_track.y);
  // The window may still change the rectangle, as WM_SIZING allows.
  (void)ask(loop.hwnd, wm::sizing, static_cast<WParam>(loop.hit - ht::left + wmsz::left),
            reinterpret_cast<LParam>(&rect));
  auto now = get_window_rect(loop.hwnd);
  if (now && *now == rect) return;
  (void)set_window_pos(loop.hwnd, null_hwnd, rect.left, rect.top, rect.width(), rect.height(),
                       swp::nozorder | swp::noactivate);
}

void end_sizing(DesktopState& state) {
  std::optional<SizingLoop> loop;
  {
    std::lock_guard lock(state.mutex);
    loop.swap(state.sizing);
  }
  if (loop) (void)ask(loop->hwnd, wm::exitsizemove, 0, 0);
}

}  // namespace platform::standin
