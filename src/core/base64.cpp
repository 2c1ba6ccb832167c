#include "src/core/base64.h"

#include <fmt/format.h>

#include <algorithm>

namespace core {

namespace {

constexpr std::string_view standard_symbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_safe_symbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view symbols(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::standard ? standard_symbols : url_safe_symbols;
}

int symbol_value(Base64Alphabet alphabet, char symbol) {
  if (symbol >= 'A' && symbol <= 'Z') return symbol - 'A';
  if (symbol >= 'a' && symbol <= 'z') return symbol - 'a' + 26;
  if (symbol >= '0' && symbol <= '9') return symbol - '0' + 52;
  const std::string_view table = symbols(alphabet);
  if (symbol == table[62]) return 62;
  if (symbol == table[63]) return 63;
  return -1;
}

unsigned byte_of(char c) {
  return static_cast<unsigned char>(c);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet,
                          Base64Padding padding) {
  const std::string_view table = symbols(alphabet);
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() - whole * 3;
  const std::size_t length = whole * 4 + (rest == 0                          ? 0
                                          : padding == Base64Padding::padded ? 4
                                                                             : rest + 1);
  // Sized once and written in place: images of megabytes go through here.
  std::string text(length, '=');
  char* out = text.data();
  const std::uint8_t* in = bytes.data();
  for (std::size_t g = 0; g < whole; ++g, in += 3, out += 4) {
    const std::uint32_t group = in[0] << 16 | in[1] << 8 | in[2];
    out[0] = table[group >> 18];
    out[1] = table[(group >> 12) & 63];
    out[2] = table[(group >> 6) & 63];
    out[3] = table[group & 63];
  }
  if (rest > 0) {
    const std::uint32_t group = in[0] << 16 | (rest == 2 ? in[1] << 8 : 0);
    out[0] = table[group >> 18];
    out[1] = table[(group >> 12) & 63];
    if (rest == 2) out[2] = table[(group >> 6) & 63];
  }
  return text;
}

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                       alphabet, padding);
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Alphabet alphabet,
                                                Base64Padding padding) {
  const std::size_t symbols_end = std::min(text.find('='), text.size());
  for (std::size_t i = 0; i < symbols_end; ++i) {
    if (symbol_value(alphabet, text[i]) < 0) {
      return fail(fmt::format("Invalid symbol {}, offset {}.", byte_of(text[i]), i));
    }
  }
  // Past the first "=" only padding may follow; a symbol there is misplaced.
  for (std::size_t i = symbols_end; i < text.size(); ++i) {
    if (text[i] != '=')
      return fail(
          fmt::format("Invalid symbol {}, offset {}.", byte_of(text[symbols_end]), symbols_end));
  }
  const std::size_t count = symbols_end;
  if (count % 4 == 1) return fail(fmt::format("Invalid input length: {}.", count));
  const std::size_t pad = text.size() - count;
  const std::size_t needed = (4 - count % 4) % 4;
  if (padding == Base64Padding::padded ? pad != needed : pad != 0) return fail("Invalid padding");

  if (count % 4 != 0) {
    const std::size_t last = count - 1;
    const int unused_mask = count % 4 == 2 ? 0x0f : 0x03;
    if (symbol_value(alphabet, text[last]) & unused_mask) {
      return fail(fmt::format("Invalid last symbol {}, offset {}.", byte_of(text[last]), last));
    }
  }

  std::vector<std::uint8_t> bytes;
  bytes.reserve(count / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    buffer = (buffer << 6) | static_cast<std::uint32_t>(symbol_value(alphabet, text[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  return bytes;
}

}  // namespace core
