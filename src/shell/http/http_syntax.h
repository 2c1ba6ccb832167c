#pragma once

#include <string_view>

// The request syntax both HTTP clients check before anything is sent.
namespace shell::http {

// A method or header name: one or more token characters (RFC 9110).
bool is_http_token(std::string_view text);

// A header value: any byte but 0 to 8, 10 to 31 and 127 (tab and bytes from
// 128 up are allowed).
bool is_valid_header_value(std::string_view value);

}  // namespace shell::http
