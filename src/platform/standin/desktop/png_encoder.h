#pragma once

#include <cstdint>
#include <vector>

#include "src/core/result.h"
#include "src/platform/standin/desktop/bgra_image.h"

namespace platform::standin {

// The image as an 8-bit RGBA PNG without row filters, alpha kept, its pixels
// compressed for speed (screen_deflate.h).
core::Result<std::vector<std::uint8_t>> encode_png(const BgraImage& image);

}  // namespace platform::standin
