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
  // Room for the worst case (stored blocks) up front: the vector never grows
  // and copies, and only the pages the PNG fills are ever touched.
  const std::size_t raw = static_cast<std::size_t>(image.height) * (image.width * 4 + 1);
  out.reserve(raw + raw / 1000 + (raw / 8192 + 1) * 12 + 1024);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return core::fail("libpng could not start a PNG");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return core::fail("libpng could not start a PNG");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return core::fail("libpng failed while writing the PNG");
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  // Screen grabs are read once and thrown away: the fastest deflate level and no
  // row filters cost a little size and save most of the encoding time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);  // the rows are BGRA; libpng swaps as it writes
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace platform::standin
