#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The one in-memory picture form every codec reads into and writes from:
// 8-bit RGBA, four bytes a pixel (red, green, blue, alpha), top row first,
// no row padding.
namespace velquist_lib::image_codec {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// width x height x 4, or no value when it overflows 64 bits.
std::optional<std::uint64_t> rgba_byte_count(std::uint64_t width, std::uint64_t height);

// Whether the buffer holds at least width x height x 4 bytes (computed
// without overflow).
bool rgba_buffer_fits(std::uint64_t width, std::uint64_t height, std::size_t buffer_bytes);

}  // namespace velquist_lib::image_codec
