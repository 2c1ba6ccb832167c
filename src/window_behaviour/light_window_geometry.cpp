#include "src/window_behaviour/light_window_geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/platform/windowing.h"

namespace velquist_lib::commands::window {

namespace {

constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::int32_t round_to_physical(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // halves away from zero
  if (rounded <= static_cast<double>(int32_min)) return static_cast<std::int32_t>(int32_min);
  if (rounded >= static_cast<double>(int32_max)) return static_cast<std::int32_t>(int32_max);
  return static_cast<std::int32_t>(rounded);
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  return saturate(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b));
}

std::int32_t saturating_sub(std::int32_t a, std::int32_t b) {
  return saturate(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

PhysicalRect physical_client_rect(const LogicalFrame& frame, double scale_factor) {
  return PhysicalRect{round_to_physical(frame.x * scale_factor),
                      round_to_physical(frame.y * scale_factor),
                      round_to_physical(frame.width * scale_factor),
                      round_to_physical(frame.height * scale_factor)};
}

FrameInsets measure_frame_insets(const platform::Rect& outer, const platform::Rect& client,
                                 platform::Point client_origin) {
  const std::int32_t client_width = saturating_sub(client.right, client.left);
  const std::int32_t client_height = saturating_sub(client.bottom, client.top);
  return FrameInsets{
      std::max(0, saturating_sub(client_origin.x, outer.left)),
      std::max(0, saturating_sub(client_origin.y, outer.top)),
      std::max(0, saturating_sub(outer.right, saturating_add(client_origin.x, client_width))),
      std::max(0, saturating_sub(outer.bottom, saturating_add(client_origin.y, client_height))),
  };
}

PhysicalRect outer_rect_for_client(const PhysicalRect& client, const FrameInsets& insets) {
  return PhysicalRect{saturating_sub(client.x, insets.left), saturating_sub(client.y, insets.top),
                      saturating_add(saturating_add(client.width, insets.left), insets.right),
                      saturating_add(saturating_add(client.height, insets.top), insets.bottom)};
}

std::string windows_error_text(platform::Win32Error error) {
  return "(" + platform::hresult_hex(platform::hresult_from_win32(error.code)) + ")";
}

core::Result<PhysicalRect> client_rect_to_outer_rect(platform::Hwnd hwnd,
                                                     const PhysicalRect& client) {
  auto outer = platform::get_window_rect(hwnd);
  if (!outer)
    return core::fail("measure light-window outer rect: " + windows_error_text(outer.error()));
  auto client_rect = platform::get_client_rect(hwnd);
  if (!client_rect)
    return core::fail("measure light-window client rect: " +
                      windows_error_text(client_rect.error()));
  auto origin = platform::client_to_screen(hwnd, platform::Point{0, 0});
  if (!origin)
    return core::fail(
        fmt::format("measure light-window client origin: Win32 error {}", origin.error().code));
  return outer_rect_for_client(client, measure_frame_insets(*outer, *client_rect, *origin));
}

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp(value, int32_min, int32_max));
}

}  // namespace velquist_lib::commands::window
