#include "src/image_codec/rgba_image.h"

#include <limits>

namespace velquist_lib::image_codec {

std::optional<std::uint64_t> rgba_byte_count(std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  if (width != 0 && width > max / 4) return std::nullopt;
  const std::uint64_t row = width * 4;
  if (row != 0 && height > max / row) return std::nullopt;
  return row * height;
}

bool rgba_buffer_fits(std::uint64_t width, std::uint64_t height, std::size_t buffer_bytes) {
  const auto needed = rgba_byte_count(width, height);
  return needed && *needed <= buffer_bytes;
}

}  // namespace velquist_lib::image_codec
