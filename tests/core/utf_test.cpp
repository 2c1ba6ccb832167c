#include "src/core/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

TEST(Utf8Validity, EmptyAndPureAsciiAreValid) {
  EXPECT_TRUE(core::is_valid_utf8(""));
  EXPECT_TRUE(core::is_valid_utf8(std::string(4096, 'x')));
  EXPECT_FALSE(core::is_valid_utf8(std::string(4096, 'x') + "\xFF"));
}

}  // namespace
