#include "src/core/percent_encoding.h"

#include "src/core/hex.h"

namespace core {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool in_url_path_percent_encode_set(unsigned char byte) {
  switch (byte) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return byte < 0x20 || byte >= 0x7f;
  }
}

void append_url_path_byte(std::string& out, char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const auto value = static_cast<unsigned char>(byte);
  if (!in_url_path_percent_encode_set(value)) {
    out.push_back(byte);
    return;
  }
  out.push_back('%');
  out.push_back(digits[value >> 4]);
  out.push_back(digits[value & 0x0f]);
}

std::string percent_encode_url_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_url_path_byte(out, c);
  return out;
}

}  // namespace core
