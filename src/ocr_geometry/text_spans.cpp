#include "src/ocr_geometry/text_spans.h"

#include <algorithm>
#include <array>

#include "src/core/ascii.h"
#include "src/core/utf.h"
#include "src/ocr_geometry/spatial_text_layout.h"
#include "src/platform/text_segmentation.h"

namespace velquist_lib::ocr_geometry {

namespace {

// Strict decoding: an unpaired surrogate gives none.
std::optional<std::u32string> decode(std::u16string_view units) {
  std::u32string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
        return std::nullopt;
      out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

std::string encode(std::u32string_view chars) {
  std::u16string units;
  for (char32_t c : chars) {
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return core::utf16_to_utf8_lossy(units);
}

std::size_t utf16_units(char32_t c) {
  return c >= 0x10000 ? 2 : 1;
}

bool invisible(char32_t c) {
  return c == 0x00AD || c == 0x200B || c == 0x2060 || c == 0xFEFF;
}

bool dash_like(char32_t c) {
  return c == 0x2D || (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE58 || c == 0xFE63 ||
         c == 0xFF0D;
}

bool ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool white(char32_t c) {
  return is_unicode_white_space(c);
}

// The UTF-16 lengths of the leading and trailing whitespace.
std::pair<std::size_t, std::size_t> whitespace_edges(std::u32string_view chars) {
  std::size_t lead = 0, trail = 0;
  std::size_t first = 0;
  while (first < chars.size() && white(chars[first])) lead += utf16_units(chars[first++]);
  std::size_t last = chars.size();
  while (last > first && white(chars[last - 1])) trail += utf16_units(chars[--last]);
  return {lead, trail};
}

constexpr std::array<std::u32string_view, 7> english_honorifics{U"Mr.",   U"Mrs.", U"Ms.", U"Dr.",
                                                                U"Prof.", U"Sr.",  U"Jr."};

bool ends_with_honorific(std::u16string_view segment) {
  std::optional<std::u32string> chars = decode(segment);
  if (!chars) return false;
  std::size_t end = chars->size();
  while (end > 0 && white((*chars)[end - 1])) --end;
  std::size_t begin = end;
  while (begin > 0 && !white((*chars)[begin - 1])) --begin;
  const std::u32string_view word = std::u32string_view(*chars).substr(begin, end - begin);
  return std::find(english_honorifics.begin(), english_honorifics.end(), word) !=
         english_honorifics.end();
}

bool english(const std::optional<std::string>& locale) {
  if (!locale) return false;
  const std::string_view tag = *locale;
  const std::size_t cut = tag.find_first_of("-_");
  const std::string_view language = tag.substr(0, cut);
  return language == "en";
}

}  // namespace

std::string_view system_word_boundary_text(SystemWordBoundary kind) {
  switch (kind) {
    case SystemWordBoundary::language_specific:
      return "language_specific";
    case SystemWordBoundary::neutral:
      return "unicode_neutral";
    case SystemWordBoundary::unavailable:
      return "unavailable";
  }
  return "unavailable";
}

std::string_view word_boundary_source_text(WordBoundarySource source) {
  switch (source) {
    case WordBoundarySource::provider_word:
      return "provider_word";
    case WordBoundarySource::system_segmenter:
      return "system_segmenter";
    case WordBoundarySource::unicode_segmenter:
      return "unicode_segmenter";
    case WordBoundarySource::none:
      return "none";
  }
  return "none";
}

std::optional<TextSpan> build_text_span(std::u16string_view text16, std::uint64_t start,
                                        std::uint64_t end) {
  if (end < start || end > text16.size()) return std::nullopt;
  std::optional<std::u32string> chars = decode(text16.substr(start, end - start));
  if (!chars) return std::nullopt;
  std::u32string visible;
  for (char32_t c : *chars)
    if (!invisible(c)) visible.push_back(c);
  if (visible.empty()) return std::nullopt;
  std::u32string normalized = visible;
  for (std::size_t j = 1; j + 1 < visible.size(); ++j) {
    if (dash_like(visible[j]) && ascii_alnum(visible[j - 1]) && ascii_alnum(visible[j + 1]))
      normalized[j] = U'-';
  }
  return TextSpan{encode(*chars), encode(normalized), start, end - start};
}

std::optional<TextSpan> word_span_in_utf16_range(std::u16string_view text16, std::uint64_t start,
                                                 std::uint64_t end) {
  if (end < start || end > text16.size()) return std::nullopt;
  std::optional<std::u32string> chars = decode(text16.substr(start, end - start));
  if (!chars) return std::nullopt;
  const auto [lead, trail] = whitespace_edges(*chars);
  const std::uint64_t length = end - start;
  if (lead >= length) return std::nullopt;
  const std::uint64_t inner = length - lead - trail;
  const bool has_word_character = std::any_of(chars->begin(), chars->end(), [](char32_t c) {
    return !white(c) && platform::is_letter_or_digit(c);
  });
  if (!has_word_character) return std::nullopt;
  return build_text_span(text16, start + lead, start + lead + inner);
}

bool validate_word_tokens(const std::vector<Utf16Range>& tokens, std::uint64_t text_length) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Utf16Range& t = tokens[i];
    if (t.start >= t.end || t.end > text_length) return false;
    if (i > 0 && t.start < tokens[i - 1].end) return false;
  }
  return true;
}

SelectableWordSegmentation segment_selectable_words(std::string_view text,
                                                    const std::optional<std::string>& locale) {
  const std::u16string text16 = core::utf8_to_utf16(text);
  auto words = platform::segment_selectable_words(text16, locale.value_or(std::string("und")));
  SelectableWordSegmentation out;
  if (!words) return out;
  std::vector<Utf16Range> tokens;
  for (const platform::WordToken& token : words->tokens) {
    const std::uint64_t end = std::uint64_t(token.start) + token.length;
    if (end > 0xFFFFFFFFull) return out;
    tokens.push_back(Utf16Range{token.start, end});
  }
  if (!validate_word_tokens(tokens, text16.size())) return out;
  out.kind = core::equal_ignoring_ascii_case(words->resolved_language, "und")
                 ? SystemWordBoundary::neutral
                 : SystemWordBoundary::language_specific;
  out.tokens = std::move(tokens);
  return out;
}

WordSpanAtOffset select_word_span_at_utf16_offset(std::u16string_view text16, std::uint64_t offset,
                                                  const SelectableWordSegmentation& segmentation) {
  WordSpanAtOffset out;
  if (offset >= text16.size() || segmentation.kind == SystemWordBoundary::unavailable) return out;
  for (const Utf16Range& token : segmentation.tokens) {
    std::optional<TextSpan> span = word_span_in_utf16_range(text16, token.start, token.end);
    if (!span || offset < span->start_utf16 || offset >= span->start_utf16 + span->length_utf16)
      continue;
    out.span = std::move(span);
    out.source = segmentation.kind == SystemWordBoundary::neutral
                     ? WordBoundarySource::unicode_segmenter
                     : WordBoundarySource::system_segmenter;
    return out;
  }
  return out;
}

SentenceSpanSelection select_sentence_span_at_utf16_offset(
    std::u16string_view text16, std::uint64_t offset, const std::optional<std::string>& locale) {
  SentenceSpanSelection out;
  if (offset >= text16.size()) return out;
  auto breaks = platform::sentence_break_positions(text16, locale);
  if (!breaks || breaks->size() < 2) return out;
  std::vector<Utf16Range> segments;
  for (std::size_t i = 1; i < breaks->size(); ++i)
    segments.push_back(Utf16Range{(*breaks)[i - 1], (*breaks)[i]});
  if (english(locale)) {
    std::vector<Utf16Range> merged;
    for (const Utf16Range& segment : segments) {
      if (!merged.empty()) {
        Utf16Range& previous = merged.back();
        if (previous.end <= text16.size() &&
            ends_with_honorific(text16.substr(previous.start, previous.end - previous.start))) {
          previous.end = segment.end;
          continue;
        }
      }
      merged.push_back(segment);
    }
    segments = std::move(merged);
  }
  out.sentence_count = segments.size();
  auto found = std::find_if(segments.begin(), segments.end(), [&](const Utf16Range& s) {
    return s.start <= offset && offset < s.end;
  });
  if (found == segments.end() || found->end > text16.size()) return out;
  std::optional<std::u32string> chars =
      decode(text16.substr(found->start, found->end - found->start));
  if (!chars) return out;
  auto [lead, trail] = whitespace_edges(*chars);
  const std::uint64_t length = found->end - found->start;
  if (lead >= length) trail = 0;  // whitespace alone counts wholly as leading
  const std::uint64_t inner_end = length >= trail ? found->end - trail : 0;
  if (offset < found->start + lead || offset >= inner_end) return out;
  out.span = build_text_span(text16, found->start + lead, inner_end);
  return out;
}

}  // namespace velquist_lib::ocr_geometry
