#include "src/ocr_geometry/text_spans.h"

#include <gtest/gtest.h>

#include "src/core/utf.h"

namespace velquist_lib::ocr_geometry {
namespace {

TEST(TextSpans, BuildTextSpanNormalisesInvisiblesAndDashes) {
  struct Case {
    std::u16string text;
    std::uint64_t start, end;
    std::optional<std::string> normalized;  // none: no span
    std::uint64_t length = 0;
  };
  const Case cases[] = {
      {u"co\u00ADoperate", 0, 10, "cooperate", 10},
      {u"pre\u2011war", 0, 7, "pre-war", 7},
      {u"\u2011war", 0, 4, "\xE2\x80\x91war", 4},
      {u"9\u22123", 0, 3, "9-3", 3},
      {u"\u00E4\u2011b", 0, 3,
       "\xC3\xA4\xE2\x80\x91"
       "b",
       3},
      {u"word \u2014 word", 0, 11, "word \xE2\x80\x94 word", 11},
      {u"\u200B\uFEFF", 0, 2, std::nullopt},
      {u"abc", 2, 1, std::nullopt},
      {u"abc", 0, 4, std::nullopt},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", 0, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<TextSpan> span = build_text_span(c.text, c.start, c.end);
    ASSERT_EQ(span.has_value(), c.normalized.has_value()) << core::utf16_to_utf8_lossy(c.text);
    if (!span) continue;
    EXPECT_EQ(span->normalized_text, *c.normalized);
    EXPECT_EQ(span->length_utf16, c.length);
    EXPECT_EQ(span->text, core::utf16_to_utf8_lossy(c.text.substr(c.start, c.end - c.start)));
  }
}

TEST(TextSpans, AWordIsTrimmedAndNeedsALetterOrDigit) {
  const std::u16string text = u"0123456789 hello ";
  const auto span = word_span_in_utf16_range(text, 10, 17);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->text, "hello");
  EXPECT_EQ(span->start_utf16, 11u);
  EXPECT_EQ(span->length_utf16, 5u);
  EXPECT_FALSE(word_span_in_utf16_range(u"-- ...", 0, 2));
  EXPECT_FALSE(word_span_in_utf16_range(u"-- ...", 3, 6));
  EXPECT_FALSE(word_span_in_utf16_range(u"   ", 0, 3));
}

TEST(TextSpans, TokenListsThatBreakTheirOrderAreRefused) {
  EXPECT_TRUE(validate_word_tokens({{0, 3}, {4, 7}}, 7));
  EXPECT_FALSE(validate_word_tokens({{0, 3}, {2, 5}}, 7));
  EXPECT_FALSE(validate_word_tokens({{0, 0}}, 7));
  EXPECT_FALSE(validate_word_tokens({{5, 9}}, 7));
}

TEST(TextSpans, WordAtAnOffsetComesFromTheSystemSegmenter) {
  const std::string text = "Hello brave world, again.";
  const std::u16string text16 = core::utf8_to_utf16(text);
  const SelectableWordSegmentation neutral = segment_selectable_words(text, std::nullopt);
  ASSERT_EQ(neutral.kind, SystemWordBoundary::neutral);
  struct Case {
    std::uint64_t offset;
    std::optional<std::string> word;
  };
  const Case cases[] = {{0, "Hello"},       {8, "brave"},       {12, "world"},
                        {11, std::nullopt}, {17, std::nullopt}, {5, std::nullopt},
                        {24, std::nullopt}, {25, std::nullopt}};
  for (const Case& c : cases) {
    const WordSpanAtOffset got = select_word_span_at_utf16_offset(text16, c.offset, neutral);
    ASSERT_EQ(got.span.has_value(), c.word.has_value()) << c.offset;
    if (!got.span) {
      EXPECT_EQ(got.source, WordBoundarySource::none);
      continue;
    }
    EXPECT_EQ(got.span->text, *c.word);
    EXPECT_EQ(got.source, WordBoundarySource::unicode_segmenter);
  }
  const SelectableWordSegmentation english = segment_selectable_words(text, "en-US");
  EXPECT_EQ(english.kind, SystemWordBoundary::language_specific);
  EXPECT_EQ(select_word_span_at_utf16_offset(text16, 8, english).source,
            WordBoundarySource::system_segmenter);
  const SelectableWordSegmentation unavailable;
  EXPECT_FALSE(select_word_span_at_utf16_offset(text16, 8, unavailable).span);
}

TEST(TextSpans, SentencesMergeAfterEnglishHonorificsOnly) {
  struct Case {
    std::u16string text;
    std::optional<std::string> locale;
    std::uint64_t offset;
    std::optional<std::string> sentence;
    std::uint64_t count;
  };
  const Case cases[] = {
      {u"Dr. No. Next.", "en-US", 0, "Dr. No.", 2},
      {u"Dr. No. Next.", "en-US", 9, "Next.", 2},
      {u"Mr. Smith arrived. He sat.", "en", 5, "Mr. Smith arrived.", 2},
      {u"Mr. Smith arrived.", "fr", 5, "Smith arrived.", 2},
      {u"Mr. Smith arrived.", std::nullopt, 0, "Mr.", 2},
      {u"mr. Smith arrived. He sat.", "en", 5, "Smith arrived.", 3},
      {u"One. Two.", std::nullopt, 4, std::nullopt, 2},
      {u"One. Two.", std::nullopt, 9, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const SentenceSpanSelection got =
        select_sentence_span_at_utf16_offset(c.text, c.offset, c.locale);
    EXPECT_EQ(got.sentence_count, c.count) << core::utf16_to_utf8_lossy(c.text);
    ASSERT_EQ(got.span.has_value(), c.sentence.has_value()) << core::utf16_to_utf8_lossy(c.text);
    if (got.span) {
      EXPECT_EQ(got.span->text, *c.sentence);
    }
  }
}

}  // namespace
}  // namespace velquist_lib::ocr_geometry
