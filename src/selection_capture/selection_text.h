#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text helpers the selection stages share.
namespace velquist_lib::selection_capture {

// The text with Unicode White_Space trimmed at both ends (invalid UTF-8
// repaired first).
std::string trim_unicode_whitespace(std::string_view text);

// The number of Unicode scalar values (invalid UTF-8 counts per repaired code point).
std::size_t scalar_count(std::string_view text);

// Trimmed text, or nothing when absent or nothing is left.
std::optional<std::string> copy_checkpoint_text(const std::optional<std::string>& text);

// Unicode lower-casing of the scripts file names are written in (Latin,
// Greek, Cyrillic); other code points stay.
std::string unicode_lowercase(std::string_view text);

}  // namespace velquist_lib::selection_capture
