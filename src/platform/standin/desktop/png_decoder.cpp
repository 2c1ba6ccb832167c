#include "src/platform/standin/desktop/png_decoder.h"

#include <png.h>

#include <cstring>
#include <string>

namespace platform::standin {

core::Result<BgraImage> decode_png(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return core::fail(std::string("not a PNG: ") + image.message);
  }
  image.format = PNG_FORMAT_BGRA;
  BgraImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    std::string reason = std::string("the PNG could not be read: ") + image.message;
    png_image_free(&image);
    return core::fail(reason);
  }
  return out;
}

}  // namespace platform::standin
