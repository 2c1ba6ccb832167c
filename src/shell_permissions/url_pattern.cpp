#include "src/shell_permissions/url_pattern.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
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

core::Result<UrlComponents> parse_url_components(std::string_view url) {
  auto invalid = [](std::string_view reason) { return core::fail("invalid URL: " + std::string(reason)); };
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return invalid("no scheme");
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) return invalid("bad scheme");
  }
  UrlComponents out;
  out.protocol = lower_ascii(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  const SpecialScheme* special = special_scheme(out.protocol);
  const bool has_authority = special != nullptr || rest.starts_with("//");
  if (!has_authority) {
    split_path_search_hash(rest, out);
    return out;
  }
  // Special schemes ignore any run of slashes before the authority.
  if (special) {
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
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return invalid("unclosed IPv6 address");
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return invalid("bad port");
      port = after.substr(1);
    }
  } else if (const auto separator = authority.rfind(':'); separator != std::string_view::npos) {
    host = authority.substr(0, separator);
    port = authority.substr(separator + 1);
  }
  if (host.empty() && special && out.protocol != "file") return invalid("empty host");
  if (!host.starts_with("[") && std::any_of(host.begin(), host.end(), is_forbidden_host_char)) {
    return invalid("forbidden host code point");
  }
  out.hostname = lower_ascii(host);
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return invalid("bad port");
    }
    const auto number = std::stoul(std::string(port));
    if (number > 65535) return invalid("port out of range");
    out.port = std::to_string(number);
    if (special && out.port == special->default_port) out.port.clear();
  }
  split_path_search_hash(rest, out);
  if (special && out.pathname.empty()) out.pathname = "/";
  return out;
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
  protocol = lower_ascii(text.substr(0, colon));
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
    hostname = lower_ascii(authority);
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
