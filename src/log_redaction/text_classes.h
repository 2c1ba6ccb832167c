#pragma once

#include <cstddef>
#include <string_view>

// Character classes the redaction patterns match with. Texts are valid UTF-8
// by the time they get here (the redaction repairs its input first).
namespace velquist_lib::log_redaction {

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;  // bytes; 0 at the end of the text
};

// The code point starting at byte `at` (which must be a character boundary).
CodePoint code_point_at(std::string_view text, std::size_t at);

// Start of the code point that ends just before byte `at`.
std::size_t previous_boundary(std::string_view text, std::size_t at);

// Unicode White_Space.
bool is_unicode_whitespace(char32_t c);

// Word characters for a word boundary: letters, marks, digits and connector
// punctuation. Outside ASCII this covers the letter blocks of the scripts in
// use; an unknown code point counts as a non-word character, so a URL after
// it is still found.
bool is_word_character(char32_t c);

// The code point as case-insensitive ASCII patterns see it: letters fold to
// lower case, and the two non-ASCII code points that fold onto ASCII letters
// (U+017F long s, U+212A Kelvin sign) become 's' and 'k'. Others: 0.
char fold_to_ascii_letter(char32_t c);

}  // namespace velquist_lib::log_redaction
