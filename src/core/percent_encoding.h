#pragma once

#include <string>
#include <string_view>

// Percent-encoding as URLs use it.
namespace core {

// "%XX" becomes its byte; a "%" without two hex digits stays as it is. The
// result is bytes and need not be UTF-8.
std::string percent_decode(std::string_view text);

// The URL Standard's percent-encode sets, each holding the one before it
// (special_query holds query; path holds query, not special_query).
enum class PercentEncodeSet {
  c0_control,     // controls and every byte above "~"
  fragment,       // and space, '"', '<', '>', '`'
  query,          // c0_control and space, '"', '#', '<', '>'
  special_query,  // query and '\''
  path,           // query and '?', '^', '`', '{', '}'
  userinfo,       // path and '/', ':', ';', '=', '@', '[' to '^', '|'
  component,      // userinfo and '$' to '&', '+', ','
};

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// Appends the byte, as "%XX" (upper-case hex) when it is in the set.
void append_percent_encoded(std::string& out, char byte, PercentEncodeSet set);

// Every byte of text through append_percent_encoded.
std::string percent_encode(std::string_view text, PercentEncodeSet set);

// The path set's shorthands.
bool in_url_path_percent_encode_set(unsigned char byte);
void append_url_path_byte(std::string& out, char byte);
std::string percent_encode_url_path(std::string_view text);

}  // namespace core
