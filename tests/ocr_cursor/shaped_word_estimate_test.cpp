// Where the letters of an OCR word lie: its text laid out and checked against
// its box, the letters' edges moved onto the ink of the captured pixels when
// the pixels agree with the measure, and the letter nearest a point.
#include "src/ocr_cursor/shaped_word_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/core/utf.h"

namespace velquist_lib::ocr_cursor {
namespace {

using commands::ocr_shared::OcrWordBox;

// Every UTF-16 unit one 32-unit cluster; ink 32 a unit wide and 64 high.
std::optional<ShapedTextMeasure> even_measure(std::string_view text) {
  const std::size_t n = core::utf16_length(text);
  if (n == 0) return std::nullopt;
  ShapedTextMeasure m;
  for (std::size_t i = 0; i < n; ++i)
    m.columns.push_back(TextColumn{i, i + 1, 32.0f * float(i), 32.0f * float(i + 1)});
  m.ink_width = 32.0f * float(n);
  m.ink_height = 64;
  return m;
}

std::optional<ShapedTextMeasure> no_layout(std::string_view) {
  return std::nullopt;
}

std::optional<ShapedTextMeasure> no_columns(std::string_view text) {
  std::optional<ShapedTextMeasure> m = even_measure(text);
  m->columns.clear();
  return m;
}

TEST(ShapedWordEstimate, TakesOnlyWordsWhoseBoxAgreesWithTheirLaidOutText) {
  struct Case {
    std::string name;
    OcrWordBox word;
    TextMeasurer measure;
    bool shaped;
  };
  // "abcd" lays out 128 x 64 (aspect 2); "abcdefgh" 256 x 64 (aspect 4).
  const std::vector<Case> cases{
      {"ratio-2.0-accepted", {"abcd", 10, 10, 80, 20}, even_measure, true},
      {"ratio-2.01-rejected", {"abcd", 10, 10, 80.4f, 20}, even_measure, false},
      {"ratio-0.5-accepted", {"abcdefgh", 10, 10, 40, 20}, even_measure, true},
      {"ratio-below-0.5-rejected", {"abcdefgh", 10, 10, 39, 20}, even_measure, false},
      {"taller-than-wide", {"ab", 10, 0, 10, 100}, even_measure, false},
      {"square", {"ab", 10, 10, 20, 20}, even_measure, false},
      {"line-feed", {"ab\ncd", 10, 10, 80, 20}, even_measure, false},
      {"carriage-return", {"ab\rcd", 10, 10, 80, 20}, even_measure, false},
      {"left-of-the-image", {"abcd", -1, 10, 80, 20}, even_measure, false},
      {"past-the-right-edge", {"abcd", 130, 10, 80, 20}, even_measure, false},
      {"past-the-bottom", {"abcd", 10, 90, 80, 20}, even_measure, false},
      {"nan-box", {"abcd", NAN, 10, 80, 20}, even_measure, false},
      {"layout-failed", {"abcd", 10, 10, 80, 20}, no_layout, false},
      {"not-one-line", {"abcd", 10, 10, 80, 20}, no_columns, false},
      {"no-measurer", {"abcd", 10, 10, 80, 20}, nullptr, false},
  };
  for (const Case& c : cases) {
    const std::optional<ShapedTextMeasure> m =
        shaped_estimate_for_word(c.word, 200, 100, c.measure);
    EXPECT_EQ(m.has_value(), c.shaped) << c.name;
  }
}

// A white image with black letters: each bar [left, right) fills rows 10 to 19.
image_codec::RgbaImage letters(std::uint32_t width, std::uint32_t height,
                               const std::vector<std::pair<int, int>>& bars) {
  image_codec::RgbaImage image{width, height, std::vector<std::uint8_t>(width * height * 4, 255)};
  for (const auto& [left, right] : bars) {
    for (int y = 10; y < 20; ++y) {
      for (int x = left; x < right; ++x) {
        std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 4];
        p[0] = p[1] = p[2] = 0;
      }
    }
  }
  return image;
}

void paint_row(image_codec::RgbaImage& image, int y, int left, int right, std::uint8_t value) {
  for (int x = left; x < right; ++x) {
    std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    p[0] = p[1] = p[2] = value;
  }
}

TEST(ShapedWordEstimate, MovesTheLettersOntoTheirInkWhenThePixelsAgree) {
  // "abc" in a 60 x 20 box at (10, 5), measured in three even columns.
  const OcrWordBox word{"abc", 10, 5, 60, 20};
  const ShapedTextMeasure measure = *even_measure("abc");
  const std::vector<std::pair<int, int>> three{{12, 22}, {30, 46}, {52, 68}};

  struct Case {
    std::string name;
    OcrWordBox word;
    image_codec::RgbaImage image;
    std::vector<float> edges;  // left, right per column, in ink units; empty: none
  };
  image_codec::RgbaImage underlined = letters(100, 40, three);
  paint_row(underlined, 22, 10, 70, 0);
  paint_row(underlined, 23, 10, 70, 0);
  image_codec::RgbaImage gradient = letters(100, 40, three);
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 100; ++x)
      gradient.pixels[(std::size_t(y) * 100 + x) * 4 + 1] = std::uint8_t(x * 2);
  image_codec::RgbaImage faint = letters(100, 40, {});
  for (int y = 10; y < 20; ++y) paint_row(faint, y, 12, 22, 220);

  const std::vector<Case> cases{
      // Each edge: (pixel - 10) / 60 of the 96-unit ink.
      {"three-letters", word, letters(100, 40, three), {3.2f, 19.2f, 32, 57.6f, 67.2f, 92.8f}},
      {"underlined", word, std::move(underlined), {3.2f, 19.2f, 32, 57.6f, 67.2f, 92.8f}},
      {"two-letters-touching", word, letters(100, 40, {{12, 22}, {22, 46}, {52, 68}}), {}},
      {"one-letter-too-narrow", word, letters(100, 40, {{12, 22}, {30, 31}, {52, 68}}), {}},
      {"gradient-background", word, std::move(gradient), {}},
      {"ink-too-faint", word, std::move(faint), {}},
      {"white-space-in-the-text", OcrWordBox{"a c", 10, 5, 60, 20}, letters(100, 40, three), {}},
      {"box-past-the-image", OcrWordBox{"abc", 50, 5, 60, 20}, letters(100, 40, three), {}},
      {"box-too-low", OcrWordBox{"abc", 10, 5, 60, 2.5f}, letters(100, 40, three), {}},
  };
  for (const Case& c : cases) {
    const std::optional<std::vector<TextColumn>> refined =
        refine_columns_with_pixels(c.word, measure, c.image);
    ASSERT_EQ(refined.has_value(), !c.edges.empty()) << c.name;
    if (!refined) continue;
    ASSERT_EQ(refined->size(), 3u) << c.name;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR((*refined)[i].left, c.edges[2 * i], 1e-3) << c.name << " column " << i;
      EXPECT_NEAR((*refined)[i].right, c.edges[2 * i + 1], 1e-3) << c.name << " column " << i;
      EXPECT_EQ((*refined)[i].start_utf16, i) << c.name;
      EXPECT_EQ((*refined)[i].end_utf16, i + 1) << c.name;
    }
  }
}

TEST(ShapedWordEstimate, RefinesNeitherOneLetterNorAnOversizedBox) {
  const image_codec::RgbaImage small = letters(100, 40, {{12, 22}});
  EXPECT_FALSE(refine_columns_with_pixels({"a", 10, 5, 60, 20}, *even_measure("a"), small));
  // 1001 x 1000 pixels: one more row of pixels than the analysis reads.
  const image_codec::RgbaImage large{1001, 1001, std::vector<std::uint8_t>(1001 * 1001 * 4, 255)};
  EXPECT_FALSE(refine_columns_with_pixels({"ab", 0, 0, 1001, 1000}, *even_measure("ab"), large));
  EXPECT_TRUE(refine_columns_with_pixels({"ab", 0, 0, 1000, 1000}, *even_measure("ab"),
                                         letters(1001, 1001, {{100, 400}, {600, 900}})));
}

TEST(ShapedWordEstimate, PicksTheLetterNearestThePoint) {
  // Uneven letters over an ink of 100: [0, 10) [10, 60) [60, 100), with a gap in [60, 70).
  const std::vector<TextColumn> columns{{0, 1, 0, 10}, {1, 3, 10, 60}, {3, 4, 70, 100}};
  const OcrWordBox word{"wxyz", 100, 0, 200, 20};
  struct Case {
    float x;
    std::uint64_t offset;
  };
  const std::vector<Case> cases{
      {90, 0},  {100, 0}, {119, 0}, {121, 1},
      {200, 1}, {230, 1},  // t = 65: as near the second letter as the third; the earlier wins
      {232, 3}, {300, 3}, {400, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(column_offset_at(columns, 100, word, c.x), c.offset) << "x " << c.x;
  EXPECT_EQ(column_offset_at({{2, 4, 0, 50}}, 50, word, 290), 2u);
  EXPECT_FALSE(column_offset_at({}, 100, word, 150));
}

}  // namespace
}  // namespace velquist_lib::ocr_cursor
