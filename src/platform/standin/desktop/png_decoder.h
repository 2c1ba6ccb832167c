#pragma once

#include <string_view>

#include "src/core/result.h"
#include "src/platform/standin/desktop/bgra_image.h"

namespace platform::standin {

// Any PNG (libpng's simplified reader) as an opaque-or-alpha BGRA image.
core::Result<BgraImage> decode_png(std::string_view bytes);

}  // namespace platform::standin
