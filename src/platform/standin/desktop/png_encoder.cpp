#include "src/platform/standin/desktop/png_encoder.h"

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "src/platform/standin/desktop/screen_deflate.h"

namespace platform::standin {

namespace {

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A chunk's length field, its type, and its CRC-32 after the data.
constexpr std::size_t chunk_head_bytes = 8;
constexpr std::size_t chunk_crc_bytes = 4;
constexpr std::size_t ihdr_data_bytes = 13;

std::uint8_t* put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
  return at + 4;
}

// Writes the chunk's length and type at `chunk`, its CRC-32 after the `length`
// data bytes already in place; answers where the next chunk starts.
std::uint8_t* seal_chunk(std::uint8_t* chunk, std::string_view type, std::size_t length) {
  put_u32(chunk, static_cast<std::uint32_t>(length));
  std::memcpy(chunk + 4, type.data(), 4);
  const std::uint32_t crc = libdeflate_crc32(0, chunk + 4, 4 + length);
  return put_u32(chunk + chunk_head_bytes + length, crc);
}

// A row's BGRA pixels as RGBA.
void to_rgba(const std::uint8_t* from, std::uint8_t* to, int width) {
  for (int x = 0; x < width; ++x, from += 4, to += 4) {
    std::uint32_t bgra = 0;
    std::memcpy(&bgra, from, 4);
    const std::uint32_t rgba =
        (bgra & 0xFF00FF00u) | ((bgra >> 16) & 0xFFu) | ((bgra & 0xFFu) << 16);
    std::memcpy(to, &rgba, 4);
  }
}

}  // namespace

core::Result<std::vector<std::uint8_t>> encode_png(const BgraImage& image) {
  if (image.empty()) return core::fail("an empty image has no PNG form");
  // One IDAT chunk holds the whole stream; its length field is 31 bits.
  constexpr std::size_t max_chunk_bytes = 0x7FFFFFFFu;
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4 + 1;
  const std::size_t bound = ScreenDeflate::bound(row_bytes, static_cast<std::size_t>(image.height));
  if (bound > max_chunk_bytes) return core::fail("the image is too large for one PNG");
  // Room for the worst case, uninitialised: only the pages the PNG fills are
  // touched, and the finished PNG is copied out at its own size.
  const std::size_t room =
      png_signature.size() + 3 * (chunk_head_bytes + chunk_crc_bytes) + ihdr_data_bytes + bound;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(room);
  std::uint8_t* at = std::copy(png_signature.begin(), png_signature.end(), buffer.get());

  std::uint8_t* data = put_u32(at + chunk_head_bytes, static_cast<std::uint32_t>(image.width));
  data = put_u32(data, static_cast<std::uint32_t>(image.height));
  // 8 bits a sample, RGBA, deflate, adaptive filters (each row says none), no interlace.
  for (const std::uint8_t field : {8, 6, 0, 0, 0}) *data++ = field;
  at = seal_chunk(at, "IHDR", ihdr_data_bytes);

  ScreenDeflate deflate(row_bytes, at + chunk_head_bytes);
  for (int y = 0; y < image.height; ++y) {
    const std::span<std::uint8_t> row = deflate.next_row();
    row[0] = 0;  // filter type none
    to_rgba(image.row(y), row.data() + 1, image.width);
    deflate.push_row();
  }
  const std::size_t stream = deflate.finish();
  at = seal_chunk(at, "IDAT", stream);
  at = seal_chunk(at, "IEND", 0);
  return std::vector<std::uint8_t>(buffer.get(), at);
}

}  // namespace platform::standin
