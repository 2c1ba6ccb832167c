#pragma once

#include <cstdint>

namespace velquist_lib::image_codec {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

}  // namespace velquist_lib::image_codec
