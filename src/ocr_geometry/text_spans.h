#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The word or sentence around one position of a text, with offsets in UTF-16
// code units (the unit OCR records and UI Automation ranges count in). Words
// come from the system's selectable-words segmenter for the text's locale,
// sentences from Unicode's sentence rules plus one of ours: an English
// honorific does not end a sentence. Pure: any thread.
namespace velquist_lib::ocr_geometry {

struct TextSpan {
  std::string text;             // as it stands in the input
  std::string normalized_text;  // invisible characters dropped, dashes between ASCII as "-"
  std::uint64_t start_utf16 = 0;
  std::uint64_t length_utf16 = 0;
};

struct Utf16Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

enum class SystemWordBoundary { language_specific, neutral, unavailable };
std::string_view system_word_boundary_text(SystemWordBoundary kind);

struct SelectableWordSegmentation {
  SystemWordBoundary kind = SystemWordBoundary::unavailable;
  std::vector<Utf16Range> tokens;  // empty when unavailable
};

enum class WordBoundarySource { provider_word, system_segmenter, unicode_segmenter, none };
std::string_view word_boundary_source_text(WordBoundarySource source);

struct SentenceSpanSelection {
  std::optional<TextSpan> span;
  std::uint64_t sentence_count = 0;
};

struct WordSpanAtOffset {
  std::optional<TextSpan> span;
  WordBoundarySource source = WordBoundarySource::none;
};

// Exactly [start, end); none for a bad range, an unpaired surrogate, or
// nothing but invisible characters.
std::optional<TextSpan> build_text_span(std::u16string_view text16, std::uint64_t start,
                                        std::uint64_t end);

// The word inside one token: whitespace trimmed; none without a letter or digit.
std::optional<TextSpan> word_span_in_utf16_range(std::u16string_view text16, std::uint64_t start,
                                                 std::uint64_t end);

// Tokens whose order breaks (empty, past the end, overlapping) are refused whole.
bool validate_word_tokens(const std::vector<Utf16Range>& tokens, std::uint64_t text_length);

// The system segmenter for `locale` (a BCP 47 tag; none: "und").
SelectableWordSegmentation segment_selectable_words(std::string_view text,
                                                    const std::optional<std::string>& locale);

WordSpanAtOffset select_word_span_at_utf16_offset(std::u16string_view text16, std::uint64_t offset,
                                                  const SelectableWordSegmentation& segmentation);

SentenceSpanSelection select_sentence_span_at_utf16_offset(
    std::u16string_view text16, std::uint64_t offset, const std::optional<std::string>& locale);

}  // namespace velquist_lib::ocr_geometry
