#include "src/platform/text_segmentation.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <cstring>
#include <memory>

namespace platform {

namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

HResultResult<BreakIterator> open(UBreakIteratorType type, const std::string& locale,
                                  std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  BreakIterator it(ubrk_open(type, locale.c_str(), reinterpret_cast<const UChar*>(text.data()),
                             static_cast<int32_t>(text.size()), &status));
  if (U_FAILURE(status) || !it) return std::unexpected(hresult::e_fail);
  return it;
}

bool white_space(char16_t unit) {
  return u_hasBinaryProperty(unit, UCHAR_WHITE_SPACE);
}

}  // namespace

HResultResult<SelectableWords> segment_selectable_words(std::u16string_view text,
                                                        const std::string& language_tag) {
  if (text.size() > 0x7FFFFFFFu) return std::unexpected(hresult::e_invalidarg);
  const bool neutral = language_tag.empty() || language_tag == "und";
  BreakIterator it = TRY(open(UBRK_WORD, neutral ? std::string("root") : language_tag, text));
  SelectableWords out;
  // Rules of the root locale are the language-neutral ones.
  UErrorCode status = U_ZERO_ERROR;
  const char* valid = ubrk_getLocaleByType(it.get(), ULOC_VALID_LOCALE, &status);
  const bool rooted =
      U_FAILURE(status) || valid == nullptr || valid[0] == '\0' || std::strcmp(valid, "root") == 0;
  out.resolved_language = neutral || rooted ? std::string("und") : language_tag;
  std::int32_t start = ubrk_first(it.get());
  for (std::int32_t end = ubrk_next(it.get()); end != UBRK_DONE;
       start = end, end = ubrk_next(it.get())) {
    bool all_space = true;
    for (std::int32_t i = start; i < end && all_space; ++i) all_space = white_space(text[i]);
    if (!all_space)
      out.tokens.push_back(
          WordToken{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
  }
  return out;
}

HResultResult<std::vector<std::size_t>> sentence_break_positions(
    std::u16string_view text, const std::optional<std::string>& locale) {
  if (text.size() > 0x7FFFFFFFu) return std::unexpected(hresult::e_invalidarg);
  BreakIterator it = TRY(open(UBRK_SENTENCE, locale.value_or(std::string("root")), text));
  std::vector<std::size_t> out;
  for (std::int32_t at = ubrk_first(it.get()); at != UBRK_DONE; at = ubrk_next(it.get()))
    out.push_back(static_cast<std::size_t>(at));
  return out;
}

bool is_letter_or_digit(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const std::int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

LetterCase letter_case(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_LOWERCASE)) return LetterCase::lower;
  if (u_hasBinaryProperty(code, UCHAR_UPPERCASE)) return LetterCase::upper;
  return LetterCase::none;
}

// The LCIDs the stand-in's applications report.
std::optional<std::string> lcid_to_locale_name(std::uint32_t lcid) {
  switch (lcid) {
    case 0x0409:
      return "en-US";
    case 0x0809:
      return "en-GB";
    case 0x040C:
      return "fr-FR";
    case 0x0407:
      return "de-DE";
    case 0x0411:
      return "ja-JP";
    case 0x0804:
      return "zh-CN";
    case 0x0C0A:
      return "es-ES";
    default:
      return std::nullopt;
  }
}

}  // namespace platform
