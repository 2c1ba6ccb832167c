#include "src/log_redaction/url_redaction.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/core/ascii.h"
#include "src/core/hex.h"
#include "src/core/percent_encoding.h"

namespace velquist_lib::log_redaction {

namespace {

constexpr std::string_view url_marker = "<url>";
constexpr std::string_view path_marker = "<path>";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lower(std::string_view text) { return core::ascii_lowercase(text); }

// One IPv4 part: decimal, "0x" hexadecimal or leading-zero octal.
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
    int digit = core::hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // saturate: too large anyway
  }
  return value;
}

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
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    std::uint64_t weight = 1;
    for (std::size_t k = 0; k < 3 - i; ++k) weight *= 256;
    address += numbers[i] * weight;
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  const auto c = [&]() -> int { return at < input.size() ? static_cast<unsigned char>(input[at]) : -1; };
  const auto next = [&]() -> int { return at + 1 < input.size() ? static_cast<unsigned char>(input[at + 1]) : -1; };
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
    while (length < 4 && c() != -1 && core::hex_digit_value(static_cast<char>(c())) >= 0) {
      value = value * 16 + static_cast<unsigned>(core::hex_digit_value(static_cast<char>(c())));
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
  // Serialise, compressing the first longest run of two or more zero pieces.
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
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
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

bool is_forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|': case '%':
      return true;
    default:
      return false;
  }
}

// Host of a special URL; nothing on failure.
std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  std::string domain = core::percent_decode(input);
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;  // needs IDNA mapping
  }
  domain = lower(domain);
  if (domain.empty()) return std::nullopt;
  for (char c : domain) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

bool is_single_dot(std::string_view segment) { return segment == "." || lower(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
  const std::string s = lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Path of a special (non-file) URL, from the text after the authority up to
// the query or fragment.
std::string serialise_path(std::string_view input) {
  std::vector<std::string> path;
  std::string buffer;
  std::size_t at = 0;
  if (at < input.size() && (input[at] == '/' || input[at] == '\\')) ++at;
  for (;; ++at) {
    const bool end = at >= input.size();
    const char c = end ? '\0' : input[at];
    if (end || c == '/' || c == '\\') {
      if (is_double_dot(buffer)) {
        if (!path.empty()) path.pop_back();
        if (end) path.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (end) path.emplace_back();
      } else {
        path.push_back(buffer);
      }
      buffer.clear();
      if (end) break;
      continue;
    }
    core::append_url_path_byte(buffer, c);
  }
  std::string out;
  for (const std::string& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

}  // namespace

std::string redact_url(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(url[0])) return std::string(url_marker);
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return std::string(url_marker);
    }
  }
  const std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  const bool is_file = scheme == "file";
  if (!is_file && scheme != "http" && scheme != "https") return std::string(url_marker);

  // Special schemes take any run of slashes and backslashes before the authority.
  std::size_t skipped = 0;
  while (skipped < rest.size() && (rest[skipped] == '/' || rest[skipped] == '\\')) ++skipped;
  if (is_file && skipped < 2) return std::string(path_marker);  // file:/x and file:x are plain paths
  rest.remove_prefix(skipped);
  const std::size_t authority_end = rest.find_first_of("/\\?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view after_authority =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  if (is_file) {
    if (skipped > 2) return std::string(path_marker);  // file:///path
    if (authority.empty() || is_windows_drive_letter(authority) || lower(authority) == "localhost") {
      return std::string(path_marker);
    }
    return parse_host(authority) ? std::string(path_marker) : std::string(url_marker);
  }

  std::string_view host_port = authority;
  const std::size_t at_sign = authority.rfind('@');
  if (at_sign != std::string_view::npos) {
    host_port = authority.substr(at_sign + 1);
    if (host_port.empty()) return std::string(url_marker);
  }
  std::string_view host_text = host_port;
  std::string_view port_text;
  bool inside_brackets = false;
  for (std::size_t i = 0; i < host_port.size(); ++i) {
    if (host_port[i] == '[') inside_brackets = true;
    if (host_port[i] == ']') inside_brackets = false;
    if (host_port[i] == ':' && !inside_brackets) {
      host_text = host_port.substr(0, i);
      port_text = host_port.substr(i + 1);
      break;
    }
  }
  if (host_text.empty()) return std::string(url_marker);
  std::optional<std::string> host = parse_host(host_text);
  if (!host) return std::string(url_marker);

  std::optional<std::uint32_t> port;
  if (!port_text.empty()) {
    std::uint32_t value = 0;
    for (char c : port_text) {
      if (!is_ascii_digit(c)) return std::string(url_marker);
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) return std::string(url_marker);
    }
    const std::uint32_t default_port = scheme == "https" ? 443 : 80;
    if (value != default_port) port = value;
  }

  const std::size_t path_end = after_authority.find_first_of("?#");
  const std::string path = serialise_path(after_authority.substr(0, path_end));

  std::string out = scheme + "://" + *host;
  if (port) out += ":" + std::to_string(*port);
  out += path.empty() ? "/" : path;
  return out;
}

}  // namespace velquist_lib::log_redaction
