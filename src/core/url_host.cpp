#include "src/core/url_host.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/core/ascii.h"
#include "src/core/hex.h"
#include "src/core/percent_encoding.h"
#include "src/core/utf.h"

namespace core {

namespace {

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// One IPv4 part: decimal, "0x" hexadecimal or leading-zero octal; "0x" alone is zero.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // saturate: too large anyway
  }
  return value;
}

bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::string hex;
    unsigned value = address[i];
    do {
      hex.insert(hex.begin(), digits[value % 16]);
      value /= 16;
    } while (value != 0);
    out += hex;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  const auto c = [&]() -> int {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : -1;
  };
  const auto next = [&]() -> int {
    return at + 1 < input.size() ? static_cast<unsigned char>(input[at + 1]) : -1;
  };
  if (c() == ':') {
    if (next() != ':') return std::nullopt;
    at += 2;
    compress = ++piece;
  }
  while (c() != -1) {
    if (piece == 8) return std::nullopt;
    if (c() == ':') {
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c() != -1 && hex_digit_value(static_cast<char>(c())) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(static_cast<char>(c())));
      ++at;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      at -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++at;
          } else {
            return std::nullopt;
          }
        }
        if (c() == -1 || !is_ascii_digit(static_cast<char>(c()))) return std::nullopt;
        while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
          const unsigned number = static_cast<unsigned>(c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++at;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c() == ':') {
      ++at;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return serialize_ipv6(address);
}

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// UTF-8 to code points; none for bytes that are not UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view utf8) {
  if (!is_valid_utf8(utf8)) return std::nullopt;
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t value = length == 1   ? lead
                     : length == 2 ? (lead & 0x1f)
                     : length == 3 ? (lead & 0x0f)
                                   : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k)
      value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    out.push_back(value);
    i += length;
  }
  return out;
}

// The common case mapping of the scripts hosts are written in (Latin-1,
// Greek, Cyrillic); the full IDNA mapping table is not carried.
char32_t lower_code_point(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xc0 && c <= 0xde && c != 0xd7) return c + 0x20;
  if (c >= 0x391 && c <= 0x3a9 && c != 0x3a2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42f) return c + 0x20;
  if (c >= 0x400 && c <= 0x40f) return c + 0x50;
  return c;
}

bool is_disallowed_in_domain(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0xfffd || (c >= 0xd800 && c <= 0xdfff) || c == 0xfeff;
}

char punycode_digit(std::uint32_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::uint32_t punycode_adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  delta = first ? delta / damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((base - tmin) * tmax) / 2) {
    delta /= base - tmin;
    k += base;
  }
  return k + (base - tmin + 1) * delta / (delta + skew);
}

// Internationalised-domain processing refused the host (a code point it
// disallows, bytes that are not UTF-8, a label punycode cannot hold).
constexpr char idna_failure[] = "invalid international domain name";

Result<std::string> punycode_of(const std::vector<char32_t>& input) {
  constexpr std::uint32_t base = 36, tmin = 1, tmax = 26;
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const auto basic = static_cast<std::uint32_t>(out.size());
  if (basic > 0) out.push_back('-');
  std::uint32_t n = 0x80, delta = 0, bias = 72, handled = basic;
  while (handled < input.size()) {
    char32_t m = 0x10ffff + 1;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    const std::uint64_t step = std::uint64_t{m - n} * (handled + 1);
    if (step + delta > 0xffffffffull) return fail(idna_failure);
    delta += static_cast<std::uint32_t>(step);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return fail(idna_failure);
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = base;; k += base) {
        const std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
        if (q < t) break;
        out.push_back(punycode_digit(t + (q - t) % (base - t)));
        q = (q - t) / (base - t);
      }
      out.push_back(punycode_digit(q));
      bias = punycode_adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return "xn--" + out;
}

// Lower-cased ASCII domain; labels outside ASCII in their "xn--" form.
Result<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (ascii) {
    out = std::string(domain);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    auto points = code_points(domain);
    if (!points) return fail(idna_failure);
    std::vector<char32_t> label;
    auto flush = [&]() -> Status {
      bool label_ascii = true;
      for (char32_t c : label) label_ascii = label_ascii && c < 0x80;
      if (label_ascii) {
        for (char32_t c : label) out.push_back(static_cast<char>(c));
      } else {
        out += TRY(punycode_of(label));
      }
      label.clear();
      return {};
    };
    for (char32_t c : *points) {
      if (c == '.' || c == 0x3002 || c == 0xff0e || c == 0xff61) {
        TRY(flush());
        out.push_back('.');
        continue;
      }
      if (is_disallowed_in_domain(c)) return fail(idna_failure);
      label.push_back(lower_code_point(c));
    }
    TRY(flush());
  }
  if (out.empty()) return fail("empty host");
  return out;
}

}  // namespace

Result<std::string> punycode_label(std::string_view utf8_label) {
  auto points = code_points(utf8_label);
  if (!points) return fail(idna_failure);
  return punycode_of(*points);
}

Result<std::string> parse_url_host(std::string_view input, bool opaque) {
  if (input.starts_with("[")) {
    if (input.size() < 2 || !input.ends_with("]")) return fail("invalid IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail("invalid IPv6 address");
    return *address;
  }
  if (opaque) {
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c)))
        return fail("invalid domain character");
    }
    return percent_encode(input, PercentEncodeSet::c0_control);
  }
  const std::string domain = TRY(domain_to_ascii(percent_decode(input)));
  for (char c : domain) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c)))
      return fail("invalid domain character");
  }
  if (ends_in_a_number(domain)) {
    auto address = parse_ipv4(domain);
    if (!address) return fail("invalid IPv4 address");
    return *address;
  }
  return domain;
}

}  // namespace core
