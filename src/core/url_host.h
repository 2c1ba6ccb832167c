#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"

// The host parser of URLs (core/url.h uses it; tests reach it directly).
namespace core {

// The serialised host of `input`, as a special URL's host (`opaque` false:
// percent-decoded, IDNA-encoded, IPv4 and IPv6 written canonically) or an
// opaque one. Fails with "invalid IPv4 address", "invalid IPv6 address",
// "invalid domain character", "invalid international domain name" or
// "empty host".
Result<std::string> parse_url_host(std::string_view input, bool opaque);

// A label outside ASCII as its "xn--" form. Fails on bytes that are not UTF-8
// ("invalid international domain name").
Result<std::string> punycode_label(std::string_view utf8_label);

}  // namespace core
