#include "src/core/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Well-formed UTF-8 as the Unicode standard's table of byte sequences lists it,
// one scalar at a time: the reference the word-at-a-time validator must match.
bool well_formed_by_table(std::string_view text) {
  const auto in = [](unsigned char byte, unsigned low, unsigned high) {
    return byte >= low && byte <= high;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned second_low = 0x80, second_high = 0xBF;
    if (lead <= 0x7F) {
      length = 1;
    } else if (in(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
      length = 3;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
      length = 4;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    if (length > 1 && !in(at(1), second_low, second_high)) return false;
    for (std::size_t k = 2; k < length; ++k)
      if (!in(at(k), 0x80, 0xBF)) return false;
    i += length;
  }
  return true;
}

// The validator against the table and against the per-scalar decoder (the lossy
// copy keeps well-formed text byte for byte), with the sequence placed at every
// offset of the eight-byte steps, at the end of the input or before more ASCII.
void expect_all_agree(std::string_view sequence, const char* name) {
  for (std::size_t before = 0; before <= 17; ++before) {
    for (std::size_t after : std::array<std::size_t, 5>{0, 1, 7, 8, 9}) {
      const std::string text =
          std::string(before, 'a') + std::string(sequence) + std::string(after, 'z');
      const bool expected = well_formed_by_table(text);
      ASSERT_EQ(core::is_valid_utf8(text), expected)
          << name << " after " << before << " and before " << after << " ASCII bytes";
      ASSERT_EQ(core::utf8_lossy(text) == text, expected)
          << name << " after " << before << " and before " << after << " ASCII bytes";
    }
  }
}

// The ASCII run is skipped a word at a time: a bad byte must be found wherever it
// falls against the eight-byte steps, and a good sequence after any run kept.
TEST(Utf8Validity, ABadByteIsFoundAtEveryOffsetOfAnAsciiRun) {
  struct Case {
    const char* name;
    std::string tail;
    bool valid;
  };
  const Case cases[] = {
      {"nothing after the run", "", true},
      {"a two-byte letter", "\xC3\xA9", true},
      {"a four-byte letter", "\xF0\x9F\x98\x80", true},
      {"a lone continuation byte", "\x80", false},
      {"a cut sequence", "\xE2\x82", false},
      {"an overlong slash", "\xC0\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
  };
  for (const Case& c : cases) {
    for (std::size_t run = 0; run <= 19; ++run) {
      const std::string text = std::string(run, 'a') + c.tail + "tail";
      EXPECT_EQ(core::is_valid_utf8(text), c.valid) << c.name << " after " << run << " ASCII bytes";
    }
  }
}

TEST(Utf8Validity, BoundaryCasesMatchTheTableAndThePerScalarDecoder) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"U+007F", "\x7F", true},
      {"U+0080", "\xC2\x80", true},
      {"U+07FF", "\xDF\xBF", true},
      {"U+0800", "\xE0\xA0\x80", true},
      {"U+D7FF", "\xED\x9F\xBF", true},
      {"U+E000", "\xEE\x80\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"U+10000", "\xF0\x90\x80\x80", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"four two-byte letters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true},
      {"four three-byte letters", "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C", true},
      {"overlong NUL", "\xC0\x80", false},
      {"overlong U+007F", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x80\x80", false},
      {"overlong U+07FF in three", "\xE0\x9F\xBF", false},
      {"overlong four-byte", "\xF0\x80\x80\x80", false},
      {"overlong U+FFFF in four", "\xF0\x8F\xBF\xBF", false},
      {"first surrogate", "\xED\xA0\x80", false},
      {"last surrogate", "\xED\xBF\xBF", false},
      {"surrogate pair as two", "\xED\xA0\xBD\xED\xB8\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead F5", "\xF5\x80\x80\x80", false},
      {"byte FF", "\xFF", false},
      {"two-byte cut", "\xC3", false},
      {"three-byte cut after one", "\xE2", false},
      {"three-byte cut after two", "\xE2\x82", false},
      {"four-byte cut after three", "\xF0\x9F\x98", false},
      {"continuation alone", "\xBF", false},
      {"ASCII inside a sequence", "\xE2\x41\xAC", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(well_formed_by_table(c.bytes), c.valid) << c.name;
    expect_all_agree(c.bytes, c.name);
    if (HasFatalFailure()) return;
  }
}

// Every pair of bytes, and every lead byte above ASCII with the continuation
// bytes that sit on a range's edges, at every offset of the word.
TEST(Utf8Validity, EverySmallSequenceMatchesTheTable) {
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const std::string pair{static_cast<char>(first), static_cast<char>(second)};
      for (std::size_t before = 0; before <= 8; ++before) {
        const std::string text = std::string(before, 'a') + pair;
        ASSERT_EQ(core::is_valid_utf8(text), well_formed_by_table(text))
            << std::hex << first << " " << second << " after " << before;
      }
    }
  }
  const std::array<unsigned char, 11> edges{0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                            0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (unsigned lead = 0xC0; lead < 256; ++lead) {
    for (unsigned char second : edges) {
      for (unsigned char third : edges) {
        for (unsigned char fourth : edges) {
          const std::string sequence{static_cast<char>(lead), static_cast<char>(second),
                                     static_cast<char>(third), static_cast<char>(fourth)};
          for (std::size_t before = 0; before <= 8; ++before) {
            const std::string text = std::string(before, 'a') + sequence;
            ASSERT_EQ(core::is_valid_utf8(text), well_formed_by_table(text))
                << std::hex << lead << " " << +second << " " << +third << " " << +fourth
                << " after " << before;
          }
        }
      }
    }
  }
}

TEST(Utf8Validity, EmptyAndPureAsciiAreValid) {
  EXPECT_TRUE(core::is_valid_utf8(""));
  EXPECT_TRUE(core::is_valid_utf8(std::string(4096, 'x')));
  EXPECT_FALSE(core::is_valid_utf8(std::string(4096, 'x') + "\xFF"));
}

TEST(UnicodeWhiteSpace, TrimDropsEveryWhiteSpaceCodePointAtBothEndsOnly) {
  // Every White_Space code point, and neighbours that are not.
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0; c < 0x3100; ++c) {
    const bool listed = std::find(std::begin(white), std::end(white), c) != std::end(white);
    EXPECT_EQ(core::is_unicode_white_space(c), listed) << std::hex << static_cast<int>(c);
  }
  EXPECT_FALSE(core::is_unicode_white_space(0x200B)) << "zero width space is not white space";
  EXPECT_FALSE(core::is_unicode_white_space(0xFEFF));

  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t ", ""},
      {"\u3000\u00A0a b\u2029\u0085", "a b"},
      {"a\u3000b", "a\u3000b"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {" \xFF ", "\xFF"},
      {"\xE3\x80", "\xE3\x80"},  // a cut ideographic space is no white space
  };
  for (const Case& c : cases) EXPECT_EQ(core::trim_unicode_white_space(c.text), c.trimmed);
}

}  // namespace
