#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/desktop_types.h"

// Word and sentence boundaries of a text, the character properties the word
// test needs, and locale names of LCIDs. Offsets count UTF-16 code units.
// Windows: words from the Windows Runtime's SelectableWordsSegmenter, the
// rest from the system's ICU (icu.dll, looked up at run time) and kernel32;
// the stand-in: ICU. Pure computations: any thread, no blocking.
namespace platform {

struct WordToken {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};

struct SelectableWords {
  // The language the segmenter's rules belong to; "und" for the
  // language-neutral rules.
  std::string resolved_language;
  std::vector<WordToken> tokens;  // text order; whitespace runs are not tokens
};

// The selectable words of `text` under the rules of `language_tag` (BCP 47;
// "und" for none).
HResultResult<SelectableWords> segment_selectable_words(std::u16string_view text,
                                                        const std::string& language_tag);

// Every sentence break of `text` (0 and the end included), following
// Unicode's sentence rules tailored for `locale` where its data has one.
HResultResult<std::vector<std::size_t>> sentence_break_positions(
    std::u16string_view text, const std::optional<std::string>& locale);

// The Alphabetic property, or a general category Nd, Nl or No.
bool is_letter_or_digit(char32_t c);

// Unicode's Lowercase and Uppercase properties (a letter of a script without
// case has neither).
enum class LetterCase { none, lower, upper };
LetterCase letter_case(char32_t c);

// LCIDToLocaleName: the locale name of an LCID ("en-US"); none when the
// system knows no name for it.
std::optional<std::string> lcid_to_locale_name(std::uint32_t lcid);

}  // namespace platform
