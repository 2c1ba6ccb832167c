/*
 * Pure calculations on desktop and window rectangles, with no shared state. Edges are added and
 * compared in 64 bits and narrowed to 32 only once they are known to fit or have been clamped,
 * since an origin plus a width may pass the 32-bit range.
 */
#include "src/native_screenshot_overlay/overlay_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velquist_lib::native_screenshot_overlay {

std::int32_t round_saturated(double value) {
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The limits are tested before the cast, because converting an out-of-range double to an integer
  // is undefined.
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

platform::Rect close_box_rect(double scale, std::uint32_t window_width) {
  // At scale 1.5 in a window 2880 wide: size 54, margin 24, right 2856, so the box runs from
  // (2802, 24) to (2856, 78).
  const std::int64_t size = round_saturated(36.0 * scale);
  const std::int64_t margin = round_saturated(16.0 * scale);
  const std::int64_t right = static_cast<std::int64_t>(window_width) - margin;
  return platform::Rect{static_cast<std::int32_t>(right - size), static_cast<std::int32_t>(margin),
                        static_cast<std::int32_t>(right), static_cast<std::int32_t>(margin + size)};
}

std::int32_t close_pen_width(double scale) {
  // A small scale could round the width to 0; the pen keeps at least one pixel.
  return std::max(round_saturated(2.0 * scale), 1);
}

PhysicalRect selection_between(platform::Point anchor, platform::Point cursor) {
  // The top-left corner is the smaller of each coordinate, so dragging in any direction gives the
  // same rectangle. Two 32-bit coordinates can lie further apart than a signed 32-bit value holds,
  // hence the widening before the subtraction.
  return PhysicalRect{
      std::min(anchor.x, cursor.x), std::min(anchor.y, cursor.y),
      static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(cursor.x) - anchor.x)),
      static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(cursor.y) - anchor.y))};
}

std::optional<PhysicalRect> intersect_physical(const PhysicalRect& rect,
                                               const CapturedMonitor& monitor) {
  const std::int64_t left = std::max<std::int64_t>(rect.x, monitor.x);
  const std::int64_t top = std::max<std::int64_t>(rect.y, monitor.y);
  const std::int64_t right =
      std::min<std::int64_t>(static_cast<std::int64_t>(rect.x) + rect.width,
                             static_cast<std::int64_t>(monitor.x) + monitor.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(static_cast<std::int64_t>(rect.y) + rect.height,
                             static_cast<std::int64_t>(monitor.y) + monitor.height);
  const std::int64_t width = right - left;
  const std::int64_t height = bottom - top;
  constexpr std::int64_t limit = std::numeric_limits<std::uint32_t>::max();
  // Rectangles that only touch have width or height 0 and count as not meeting.
  if (width <= 0 || height <= 0 || width > limit || height > limit) return std::nullopt;
  return PhysicalRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

std::optional<platform::Rect> grown_for_repaint(const PhysicalRect& rect) {
  // These bounds lie 8 inside the 32-bit limits, so moving a clamped edge out by 8 still fits. A
  // rectangle at x 100, 50 wide, becomes 92 to 158; one of zero width still yields 16 pixels.
  constexpr std::int64_t low = -2147483640;
  constexpr std::int64_t high = 2147483639;
  const std::int64_t left = std::max<std::int64_t>(rect.x, low) - 8;
  const std::int64_t top = std::max<std::int64_t>(rect.y, low) - 8;
  const std::int64_t right =
      std::min<std::int64_t>(static_cast<std::int64_t>(rect.x) + rect.width, high) + 8;
  const std::int64_t bottom =
      std::min<std::int64_t>(static_cast<std::int64_t>(rect.y) + rect.height, high) + 8;
  if (right <= left || bottom <= top) return std::nullopt;
  return platform::Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                        static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

}  // namespace velquist_lib::native_screenshot_overlay
