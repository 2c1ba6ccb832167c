#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velquist_lib {

inline constexpr std::uint32_t builtin_window_icon_size_px = 128;
inline constexpr std::size_t builtin_window_icon_bytes = 128 * 128 * 4;

// The window icon a normal start gives the application context: 128 x 128
// RGBA pixels, rows top to bottom. The same bytes on every call.
const std::vector<std::uint8_t>& builtin_window_icon_rgba();

inline constexpr std::uint32_t builtin_tray_icon_size_px = 64;

// The same picture at the tray icon's 64 x 64, each pixel the mean of four.
const std::vector<std::uint8_t>& builtin_tray_icon_rgba();

}  // namespace velquist_lib
