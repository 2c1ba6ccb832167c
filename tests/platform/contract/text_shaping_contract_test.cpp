// What the system's text layout does for the word estimates: a word laid out
// as one left-to-right line gives its clusters in text order, contiguous and
// covering every UTF-16 unit, from the ink's left edge; a line break or a
// right-to-left text gives no clusters; a text without ink is refused.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "src/platform/text_shaping.h"
#include "tests/platform/contract/contract_backend.h"

namespace {

TEST(TextShapingContract, AWordOnOneLineGivesItsClustersInTextOrder) {
  CONTRACT_SKIP_UNDER_WINE(
      "Wine's DirectWrite finds no font to lay the text out in (\"Failed to resolve layout "
      "fonts\")");
  struct Case {
    std::string text;
    std::size_t units;
  };
  const std::vector<Case> cases{
      {"known", 5},
      {"well-known", 10},
      {"caf\xC3\xA9", 4},
      {"x\xF0\x9F\x98\x80y", 4},  // a character outside the BMP is two units
  };
  for (const Case& c : cases) {
    auto line = platform::measure_text_line(c.text);
    ASSERT_TRUE(line.has_value()) << c.text << ": " << line.error();
    EXPECT_EQ(line->font_size, 64.0f) << c.text;
    EXPECT_GT(line->ink_width, 0.0f) << c.text;
    EXPECT_GT(line->ink_height, 0.0f) << c.text;
    ASSERT_FALSE(line->clusters.empty()) << c.text;
    std::uint64_t at = 0;
    float left = -std::numeric_limits<float>::infinity();
    for (const platform::ShapedCluster& cluster : line->clusters) {
      EXPECT_EQ(cluster.start_utf16, at) << c.text;
      EXPECT_GT(cluster.end_utf16, cluster.start_utf16) << c.text;
      EXPECT_GE(cluster.right, cluster.left) << c.text;
      EXPECT_GT(cluster.left, left) << c.text;
      left = cluster.left;
      at = cluster.end_utf16;
    }
    EXPECT_EQ(at, c.units) << c.text;
    // The clusters span about the ink's width.
    EXPECT_NEAR(line->clusters.back().right - line->clusters.front().left, line->ink_width,
                line->ink_width * 0.2f)
        << c.text;
  }
}

TEST(TextShapingContract, AWiderWordMeasuresWider) {
  CONTRACT_SKIP_UNDER_WINE(
      "Wine's DirectWrite finds no font to lay the text out in (\"Failed to resolve layout "
      "fonts\")");
  auto narrow = platform::measure_text_line("ill");
  auto wide = platform::measure_text_line("mmm");
  ASSERT_TRUE(narrow && wide);
  EXPECT_LT(narrow->ink_width * 1.5f, wide->ink_width);
}

TEST(TextShapingContract, TextThatIsNotOneLeftToRightLineGivesNoClusters) {
  CONTRACT_SKIP_UNDER_WINE(
      "Wine's DirectWrite finds no font to lay the text out in (\"Failed to resolve layout "
      "fonts\")");
  for (const std::string text : {"two\nlines", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"}) {
    auto line = platform::measure_text_line(text);
    ASSERT_TRUE(line.has_value()) << text << ": " << line.error();
    EXPECT_TRUE(line->clusters.empty()) << text;
  }
}

TEST(TextShapingContract, TextWithoutInkIsRefused) {
  for (const std::string text : {"", "   "})
    EXPECT_FALSE(platform::measure_text_line(text)) << '"' << text << '"';
}

}  // namespace
