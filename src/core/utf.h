#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// UTF-8 to UTF-16; an invalid byte sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// The UTF-8 text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Number of UTF-16 code units the UTF-8 text would take (offsets of OCR and
// selection records count these).
std::size_t utf16_length(std::string_view text);

// Appends one scalar value as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Largest prefix length <= max_bytes that ends on a character boundary.
std::size_t utf8_floor_boundary(std::string_view text, std::size_t max_bytes);

// Unicode's White_Space property (the 25 code points of PropList.txt).
bool is_unicode_white_space(char32_t code_point);

// The text without White_Space characters at either end; a malformed
// sequence is no white space and stays.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace core
