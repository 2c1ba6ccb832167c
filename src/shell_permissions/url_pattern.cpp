#include "src/shell_permissions/url_pattern.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/core/ascii.h"

namespace velquist_lib::shell_permissions {

namespace {

struct SpecialScheme {
  std::string_view scheme;
  std::string_view default_port;
};

constexpr SpecialScheme special_schemes[] = {
    {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"}, {"file", ""},
};

const SpecialScheme* special_scheme(std::string_view scheme) {
  for (const auto& special : special_schemes) {
    if (special.scheme == scheme) return &special;
  }
  return nullptr;
}


bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Code points a host may not hold (WHATWG forbidden host code points, and "%"
// because a percent-encoded host is refused rather than decoded).
bool is_forbidden_host_char(char c) {
  constexpr std::string_view forbidden = " #%/:<>?@[\\]^|\t\r\n";
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || forbidden.find(c) != std::string_view::npos;
}

// "*" matches any run; everything else is literal.
bool star_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Where the authority ends: the first of "/", "?", "#" (and "\" for special schemes).
std::size_t authority_end(std::string_view rest, bool special) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) return i;
  }
  return rest.size();
}

void split_path_search_hash(std::string_view rest, UrlComponents& out) {
  const auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    out.hash = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const auto search = rest.find('?');
  if (search != std::string_view::npos) {
    out.search = std::string(rest.substr(search + 1));
    rest = rest.substr(0, search);
  }
  out.pathname = std::string(rest);
}

}  // namespace

namespace {

bool is_digits(std::string_view text, int base) {
  if (text.empty()) return base != 10;  // "0x" alone is zero
  return std::all_of(text.begin(), text.end(), [base](char c) {
    if (c >= '0' && c <= '9') return base != 8 || c <= '7';
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  });
}

// One IPv4 part in decimal, octal ("0" prefix) or hexadecimal ("0x").
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (!is_digits(part, base)) return std::nullopt;
  if (part.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Whether the host's last label is a number, which makes the host an IPv4 address.
bool ends_in_number(std::string_view host) {
  if (host.ends_with(".")) host.remove_suffix(1);
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (!last.empty() && is_digits(last, 10)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && is_digits(last.substr(2), 16);
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  if (host.ends_with(".")) host.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = ipv4_number(part);
    if (!number || part.empty()) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xff) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

bool is_ipv6_literal(std::string_view inside) {
  if (inside.empty()) return false;
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (inside.starts_with("::")) {
    compressed = true;
    i = 2;
  }
  while (i < inside.size()) {
    std::size_t digits = 0;
    const std::size_t begin = i;
    while (i < inside.size() && std::isxdigit(static_cast<unsigned char>(inside[i]))) {
      ++i;
      ++digits;
    }
    if (i < inside.size() && inside[i] == '.') {
      // An embedded IPv4 address takes the last two groups.
      auto v4 = inside.substr(begin);
      if (v4.find_first_not_of("0123456789.") != std::string_view::npos) return false;
      if (std::count(v4.begin(), v4.end(), '.') != 3) return false;
      std::size_t s = 0;
      for (int n = 0; n < 4; ++n) {
        const auto e = v4.find('.', s);
        auto part = v4.substr(s, e == std::string_view::npos ? std::string_view::npos : e - s);
        if (part.empty() || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
        s = e + 1;
      }
      groups += 2;
      i = inside.size();
      break;
    }
    if (digits == 0 || digits > 4) return false;
    ++groups;
    if (i == inside.size()) break;
    if (inside[i] != ':') return false;
    ++i;
    if (i < inside.size() && inside[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
    } else if (i == inside.size()) {
      return false;
    }
  }
  return compressed ? groups < 8 : groups == 8;
}

// "." and ".." segments of a special URL's path resolved.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 1;
  bool trailing = false;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    trailing = false;
    if (segment == "." || segment == "%2e" || segment == "%2E") {
      trailing = true;
    } else if (segment == ".." || segment == ".%2e" || segment == "%2e." || segment == "%2e%2e") {
      if (!segments.empty()) segments.pop_back();
      trailing = true;
    } else {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (auto segment : segments) out += "/" + std::string(segment);
  if (trailing || out.empty()) out += "/";
  return out;
}

}  // namespace

core::Result<UrlComponents> parse_url_components(std::string_view url) {
  auto invalid = [](std::string_view reason) { return core::fail("invalid URL: " + std::string(reason)); };
  if (url.size() >= 0xffffffffull) return invalid("URLs more than 4 GB are not supported");
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return invalid("relative URL without a base");
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) return invalid("relative URL without a base");
  }
  UrlComponents out;
  out.protocol = core::ascii_lowercase(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  const SpecialScheme* special = special_scheme(out.protocol);
  const bool has_authority = special != nullptr || rest.starts_with("//");
  if (!has_authority) {
    split_path_search_hash(rest, out);
    return out;
  }
  out.has_authority = true;
  // Special schemes ignore any run of slashes before the authority; a file
  // URL's host sits between exactly two ("file:///p" has none).
  if (out.protocol == "file") {
    if (rest.starts_with("//") || rest.starts_with("\\\\")) {
      rest.remove_prefix(2);
    } else {
      split_path_search_hash(url.substr(colon + 1), out);
      if (out.pathname.empty()) out.pathname = "/";
      return out;
    }
  } else if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else {
    rest.remove_prefix(2);
  }
  const std::size_t end = authority_end(rest, special != nullptr);
  std::string_view authority = rest.substr(0, end);
  rest = rest.substr(end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const auto separator = userinfo.find(':');
    out.username = std::string(userinfo.substr(0, separator));
    if (separator != std::string_view::npos) out.password = std::string(userinfo.substr(separator + 1));
  }
  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return invalid("invalid IPv6 address");
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return invalid("invalid port number");
      port = after.substr(1);
      has_port = true;
    }
    if (!is_ipv6_literal(host.substr(1, host.size() - 2))) return invalid("invalid IPv6 address");
  } else if (const auto separator = authority.rfind(':'); separator != std::string_view::npos) {
    host = authority.substr(0, separator);
    port = authority.substr(separator + 1);
    has_port = true;
  }
  if (host.empty() && special && out.protocol != "file") return invalid("empty host");
  if (host.empty() && has_port && !port.empty()) return invalid("empty host");
  if (!host.starts_with("[") && std::any_of(host.begin(), host.end(), is_forbidden_host_char)) {
    return invalid("invalid domain character");
  }
  out.hostname = core::ascii_lowercase(host);
  if (special && !host.starts_with("[") && ends_in_number(out.hostname)) {
    auto address = parse_ipv4(out.hostname);
    if (!address) return invalid("invalid IPv4 address");
    out.hostname = std::move(*address);
  }
  if (!port.empty()) {
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return invalid("invalid port number");
    }
    const auto digits = port.find_first_not_of('0');
    const std::string_view significant = digits == std::string_view::npos ? "0" : port.substr(digits);
    if (significant.size() > 5 || std::stoul(std::string(significant)) > 65535) return invalid("invalid port number");
    out.port = std::to_string(std::stoul(std::string(significant)));
    if (special && out.port == special->default_port) out.port.clear();
  }
  split_path_search_hash(rest, out);
  if (special) {
    std::replace(out.pathname.begin(), out.pathname.end(), '\\', '/');
    out.pathname = out.pathname.empty() ? "/" : remove_dot_segments(out.pathname);
  }
  return out;
}

std::string url_text(const UrlComponents& url) {
  std::string text = url.protocol + ":";
  if (url.has_authority) {
    text += "//";
    if (!url.username.empty() || !url.password.empty()) {
      text += url.username;
      if (!url.password.empty()) text += ":" + url.password;
      text += "@";
    }
    text += url.hostname;
    if (!url.port.empty()) text += ":" + url.port;
  }
  text += url.pathname;
  if (!url.search.empty()) text += "?" + url.search;
  if (!url.hash.empty()) text += "#" + url.hash;
  return text;
}

core::Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  auto invalid = [&](std::string_view reason) {
    return core::fail("invalid URL pattern `" + std::string(text) + "`: " + std::string(reason));
  };
  for (char c : text) {
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '\\' || c == '+') {
      return invalid("only \"*\" wildcards are supported");
    }
  }
  UrlPattern pattern;
  pattern.text_ = std::string(text);
  auto& [protocol, username, password, hostname, port, pathname, search, hash] = pattern.components_;
  username = password = pathname = search = hash = "*";
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return invalid("no protocol");
  protocol = core::ascii_lowercase(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = authority_end(rest, false);
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    if (authority.find('@') != std::string_view::npos) return invalid("user information is not supported");
    // A host given without a port admits only the default port.
    port.clear();
    if (const auto separator = authority.find(':'); separator != std::string_view::npos) {
      port = std::string(authority.substr(separator + 1));
      authority = authority.substr(0, separator);
    }
    hostname = core::ascii_lowercase(authority);
    if (hostname.empty()) return invalid("empty host");
    if (const SpecialScheme* special = special_scheme(protocol); special && port == special->default_port) {
      port.clear();
    }
  }
  if (port.find(':') != std::string::npos) return invalid("named groups are not supported");
  if (!rest.empty()) {
    UrlComponents parts;
    split_path_search_hash(rest, parts);
    if (!parts.pathname.empty()) pathname = parts.pathname;
    if (rest.find('?') != std::string_view::npos) search = parts.search;
    if (rest.find('#') != std::string_view::npos) hash = parts.hash;
  }
  return pattern;
}

bool UrlPattern::matches(const UrlComponents& url) const {
  const std::array<const std::string*, 8> parts = {&url.protocol, &url.username, &url.password, &url.hostname,
                                                  &url.port,     &url.pathname, &url.search,   &url.hash};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!star_match(components_[i], *parts[i])) return false;
  }
  return true;
}

}  // namespace velquist_lib::shell_permissions
