#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// URLs as the WHATWG URL Standard parses and serialises them. Every text a
// URL holds is ASCII and already percent-encoded, so serialising, parsing
// and serialising again gives the same text.
namespace core {

struct Url {
  std::string scheme;  // lower-case, without ":"
  std::string username;
  std::string password;
  // The serialised host: a domain, dotted IPv4, "[IPv6]" or an opaque host;
  // "" an empty host; none when the URL has no authority.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;       // never the scheme's default port
  std::vector<std::string> path;           // segments, unless the path is opaque
  std::optional<std::string> opaque_path;  // "mailto:x" has the opaque path "x"
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);
// 80, 443, 80, 443, 21 for the special schemes but file; none otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses `input` (UTF-8) against `base`. Fails with the reason in the URL
// Standard's words: "relative URL without a base", "empty host", "invalid
// port number", "invalid IPv4 address", "invalid IPv6 address", "invalid
// domain character", "invalid international domain name", "URLs more than 4
// GB are not supported".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

std::string serialize_url(const Url& url, bool exclude_fragment = false);

// The pathname: the opaque path, or "/" before each segment.
std::string url_path(const Url& url);
// The host with ":port" when one is set; "" without a host.
std::string url_host_port(const Url& url);

// Whether two URLs share scheme, host and port (default ports filled in).
bool same_origin(const Url& a, const Url& b);

}  // namespace core
