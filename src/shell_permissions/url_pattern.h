#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

// URL patterns as the HTTP service's scope reads them: a pattern is matched
// component by component (protocol, username, password, hostname, port,
// pathname, search, hash), "*" in a component matching any run. A component
// the pattern leaves out matches anything, except that a pattern with a host
// and no port admits only the scheme's default port: "https://*" and
// "https://*:*" differ there. Named groups, regular expressions and
// modifiers are not used by any scope and are refused.
namespace velquist_lib::shell_permissions {

// An absolute URL split into its components, as the WHATWG URL Standard
// serialises them: lower-case scheme and host, a default port dropped, an
// empty path of a special scheme written "/".
struct UrlComponents {
  std::string protocol;
  std::string username;
  std::string password;
  std::string hostname;
  std::string port;
  std::string pathname;
  std::string search;
  std::string hash;
  bool has_authority = false;  // "//" and a host followed the scheme
};

// Fails with "invalid URL: {reason}" for a text that is not an absolute URL,
// the reason in the URL Standard's words: "relative URL without a base",
// "empty host", "invalid port number", "invalid IPv4 address", "invalid IPv6
// address", "invalid domain character", "URLs more than 4 GB are not
// supported". A special URL's IPv4 host is written in dotted decimal and its
// path has its dot segments resolved.
core::Result<UrlComponents> parse_url_components(std::string_view url);

// The URL written back from its components (a "?" or "#" only before a
// non-empty query or fragment).
std::string url_text(const UrlComponents& url);

class UrlPattern {
 public:
  // Fails with "invalid URL pattern `{text}`: {reason}".
  static core::Result<UrlPattern> compile(std::string_view text);

  bool matches(const UrlComponents& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  // protocol, username, password, hostname, port, pathname, search, hash.
  std::array<std::string, 8> components_;
};

}  // namespace velquist_lib::shell_permissions
