#include "src/platform/standin/cdp_base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// Two output characters for every 12 bits: half the lookups of one per 6.
constexpr std::array<std::array<char, 2>, 4096> pair_table = [] {
  std::array<std::array<char, 2>, 4096> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = {alphabet[i >> 6], alphabet[i & 63]};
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
  const std::size_t length = (bytes.size() + 2) / 3 * 4;
  const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // The room is made once (libstdc++ 12's resize_and_overwrite misreports the
  // size of a string that outgrows its inline buffer).
  out.resize(start + length);
  {
    char* to = out.data() + start;
    std::size_t i = 0;
    // Six bytes a step, read as one word (the last two bytes are read, not used).
    for (; i + 8 <= bytes.size(); i += 6) {
      std::uint64_t word;
      std::memcpy(&word, from + i, sizeof word);
      if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
      for (int shift = 52; shift >= 16; shift -= 12) {
        const auto& pair = pair_table[(word >> shift) & 0xFFF];
        *to++ = pair[0];
        *to++ = pair[1];
      }
    }
    for (; i + 3 <= bytes.size(); i += 3) {
      const std::uint32_t n =
          (std::uint32_t(from[i]) << 16) | (std::uint32_t(from[i + 1]) << 8) | from[i + 2];
      const auto& high = pair_table[n >> 12];
      const auto& low = pair_table[n & 0xFFF];
      *to++ = high[0];
      *to++ = high[1];
      *to++ = low[0];
      *to++ = low[1];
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
