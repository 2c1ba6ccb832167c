#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velquist_lib::application_context {

inline constexpr std::uint32_t default_window_icon_size_px = 32;
inline constexpr std::size_t default_window_icon_bytes = 32 * 32 * 4;

// The icon every window shows unless the program sets another: 32 x 32
// pixels, RGBA with 8 bits a channel, rows top to bottom. Built into the
// program; the same bytes on every call.
std::span<const std::uint8_t, default_window_icon_bytes> default_window_icon_rgba();

}  // namespace velquist_lib::application_context
