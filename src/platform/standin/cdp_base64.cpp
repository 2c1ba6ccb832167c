#include "src/platform/standin/cdp_base64.h"

#include <array>
#include <cstdint>

namespace platform::standin {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decode_table = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* to = out.data() + start;
  const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t(from[i]) << 16) | (std::uint32_t(from[i + 1]) << 8) | from[i + 2];
    *to++ = alphabet[(n >> 18) & 63];
    *to++ = alphabet[(n >> 12) & 63];
    *to++ = alphabet[(n >> 6) & 63];
    *to++ = alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = std::uint32_t(from[i]) << 16;
    if (rest == 2) n |= std::uint32_t(from[i + 1]) << 8;
    *to++ = alphabet[(n >> 18) & 63];
    *to++ = alphabet[(n >> 12) & 63];
    *to++ = rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    *to++ = '=';
  }
}

core::Result<std::string> base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t accumulator = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::int8_t value = decode_table[static_cast<unsigned char>(c)];
    if (value < 0 || padding > 0)
      return core::fail("invalid base64 at offset " + std::to_string(i));
    accumulator = (accumulator << 6) | std::uint32_t(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((accumulator >> bits) & 0xFF);
    }
  }
  if (padding > 2 || text.size() % 4 != 0) {
    return core::fail("invalid base64 at offset " + std::to_string(text.size()));
  }
  return out;
}

}  // namespace platform::standin
