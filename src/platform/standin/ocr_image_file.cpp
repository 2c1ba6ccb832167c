#include "src/platform/standin/ocr_image_file.h"

#include <cstring>

#include "src/platform/bounded_file.h"
#include "src/platform/files.h"
#include "src/platform/standin/desktop/png_decoder.h"

namespace platform::standin {

namespace {

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_bitfields = 3;

core::Result<OcrImageFile> decode_bmp(std::string_view bytes) {
  if (bytes.size() < 54) return core::fail("BMP header is cut short");
  const std::uint32_t pixel_offset = u32_at(bytes, 10);
  const std::uint32_t header_size = u32_at(bytes, 14);
  if (header_size < 40 || 14 + static_cast<std::size_t>(header_size) > bytes.size()) {
    return core::fail("BMP info header is not supported");
  }
  const auto width = static_cast<std::int32_t>(u32_at(bytes, 18));
  const auto signed_height = static_cast<std::int32_t>(u32_at(bytes, 22));
  const std::uint16_t bits = u16_at(bytes, 28);
  const std::uint32_t compression = u32_at(bytes, 30);
  if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN)
    return core::fail("BMP size is not valid");
  if ((bits != 24 && bits != 32) || (compression != bi_rgb && compression != bi_bitfields)) {
    return core::fail("BMP pixel layout is not supported");
  }
  const bool top_down = signed_height < 0;
  const auto height = static_cast<std::uint32_t>(top_down ? -signed_height : signed_height);
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  if (pixel_offset > bytes.size() || (bytes.size() - pixel_offset) / stride < height) {
    return core::fail("BMP pixels are cut short");
  }
  // A V4/V5 header names the alpha mask; a plain 32-bit one has its alpha byte in the fourth place.
  const bool alpha = bits == 32 && (header_size < 56 || u32_at(bytes, 14 + 52) != 0);
  OcrImageFile image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = height;
  image.has_alpha = alpha;
  image.bgra.resize(static_cast<std::size_t>(image.width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t source_row = pixel_offset + (top_down ? y : height - 1 - y) * stride;
    std::uint8_t* out = image.bgra.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const char* px = bytes.data() + source_row + static_cast<std::size_t>(x) * (bits / 8);
      out[x * 4 + 0] = static_cast<std::uint8_t>(px[0]);
      out[x * 4 + 1] = static_cast<std::uint8_t>(px[1]);
      out[x * 4 + 2] = static_cast<std::uint8_t>(px[2]);
      out[x * 4 + 3] = bits == 32 && alpha ? static_cast<std::uint8_t>(px[3]) : std::uint8_t{0xFF};
    }
  }
  return image;
}

}  // namespace

core::Result<std::string> read_ocr_image_bytes(const std::filesystem::path& file) {
  auto bytes = read_bounded_file(file, max_image_file_bytes);
  if (!bytes) return core::fail(bytes.error().text());
  return std::move(*bytes);
}

core::Result<OcrImageFile> decode_ocr_image(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decode_bmp(bytes);
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    BgraImage png = TRY(decode_png(bytes));
    OcrImageFile image;
    image.width = static_cast<std::uint32_t>(png.width);
    image.height = static_cast<std::uint32_t>(png.height);
    image.has_alpha = true;
    image.bgra = std::move(png.pixels);
    return image;
  }
  return core::fail("no decoder knows this image format");
}

}  // namespace platform::standin
