#pragma once

#include <cstdint>
#include <string>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// Turning a light window's logical frame (client area in logical desktop
// pixels) into the physical outer rectangle SetWindowPos takes, whatever
// borders and caption the window has.
namespace velquist_lib::commands::window {

// Client area position and size in logical pixels.
struct LogicalFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// x, y, width, height in physical pixels.
struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// Distances between the outer edges and the client area, never below 0.
struct FrameInsets {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const FrameInsets&, const FrameInsets&) = default;
};

// Rounds half away from zero into a signed 32-bit value, saturating; NaN is 0.
std::int32_t round_to_physical(double value);
// The value clamped to the int32 range.
std::int32_t saturate(std::int64_t value);
std::int32_t saturating_add(std::int32_t a, std::int32_t b);
std::int32_t saturating_sub(std::int32_t a, std::int32_t b);

// The client rectangle of a logical frame at a scale factor.
PhysicalRect physical_client_rect(const LogicalFrame& frame, double scale_factor);

// The insets from the outer rectangle, the client rectangle (client
// coordinates) and the client origin on the screen.
FrameInsets measure_frame_insets(const platform::Rect& outer, const platform::Rect& client,
                                 platform::Point client_origin);

// The outer rectangle that puts the client area on `client`.
PhysicalRect outer_rect_for_client(const PhysicalRect& client, const FrameInsets& insets);

// "(0x80070578)": the HRESULT of a Win32 failure, as the Windows error text
// reads when there is no system message to put before it.
std::string windows_error_text(platform::Win32Error error);

// Measures the window's insets afresh and converts. Errors:
// "measure light-window outer rect: ...", "measure light-window client rect: ...",
// "measure light-window client origin: Win32 error {code}". Any thread.
core::Result<PhysicalRect> client_rect_to_outer_rect(platform::Hwnd hwnd,
                                                     const PhysicalRect& client);

}  // namespace velquist_lib::commands::window
