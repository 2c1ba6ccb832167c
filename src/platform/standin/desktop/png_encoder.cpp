#include "src/platform/standin/desktop/png_encoder.h"

#include <png.h>

#include <csetjmp>

namespace platform::standin {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

}  // namespace

core::Result<std::vector<std::uint8_t>> encode_png(const BgraImage& image) {
  if (image.empty()) return core::fail("an empty image has no PNG form");
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return core::fail("libpng could not start a PNG");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return core::fail("libpng could not start a PNG");
  }
  // Rows are converted before the jump point so no C++ object lives across it.
  std::vector<std::uint8_t> rgba(image.pixels.size());
  for (std::size_t at = 0; at < rgba.size(); at += 4) {
    rgba[at] = image.pixels[at + 2];
    rgba[at + 1] = image.pixels[at + 1];
    rgba[at + 2] = image.pixels[at];
    rgba[at + 3] = image.pixels[at + 3];
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return core::fail("libpng failed while writing the PNG");
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace platform::standin
