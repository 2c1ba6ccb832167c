#pragma once

#include <cstdint>
#include <optional>

#include "src/native_screenshot_overlay/overlay_records.h"
#include "src/platform/desktop_types.h"

// The overlay's arithmetic: its scaled sizes, the close box, the dragged
// rectangle and the areas a selection change repaints.
namespace velquist_lib::native_screenshot_overlay {

// round() half away from zero into 32 bits, saturating; NaN is 0.
std::int32_t round_saturated(double value);

// The close box of a monitor's window, in window coordinates: a
// round(36 × scale) square round(16 × scale) from the top and right edges.
platform::Rect close_box_rect(double scale, std::uint32_t window_width);
std::int32_t close_pen_width(double scale);

// The rectangle between an anchor and the cursor (differences, not plus one).
PhysicalRect selection_between(platform::Point anchor, platform::Point cursor);

// The part of rect on monitor, or none when they do not meet.
std::optional<PhysicalRect> intersect_physical(const PhysicalRect& rect,
                                               const CapturedMonitor& monitor);

// rect grown by 8 px on every side without leaving 32 bits, as left, top,
// right, bottom; none when the grown rectangle is empty.
std::optional<platform::Rect> grown_for_repaint(const PhysicalRect& rect);

}  // namespace velquist_lib::native_screenshot_overlay
