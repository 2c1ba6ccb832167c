#pragma once

#include <string>
#include <string_view>

// Percent-encoding as URLs use it.
namespace core {

// "%XX" becomes its byte; a "%" without two hex digits stays as it is. The
// result is bytes and need not be UTF-8.
std::string percent_decode(std::string_view text);

// Whether a byte belongs to the URL path percent-encode set: controls,
// non-ASCII, space, '"', '#', '<', '>', '?', '`', '{', '}'.
bool in_url_path_percent_encode_set(unsigned char byte);

// Appends the byte, as "%XX" (upper-case hex) when it is in the path set.
void append_url_path_byte(std::string& out, char byte);

// Every byte of text through append_url_path_byte.
std::string percent_encode_url_path(std::string_view text);

}  // namespace core
