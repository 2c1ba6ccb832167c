#pragma once

#include <string>
#include <string_view>

// Case folding of ASCII letters only: protocol names (schemes, header names,
// file extensions, keywords) compare this way, and other bytes, UTF-8
// included, stay as they are.
namespace core {

constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text);

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether `text`, with its ASCII capitals folded, starts (ends) with
// `lowercase_affix`, which is written in lower case.
bool starts_with_ascii_lowercase(std::string_view text, std::string_view lowercase_affix);
bool ends_with_ascii_lowercase(std::string_view text, std::string_view lowercase_affix);

}  // namespace core
