// The stand-in desktop's pixel pieces: the monospace cell layout behind
// accessibility ranges, glyph painting, composition and the PNG form.
#include <gtest/gtest.h>

#include <string>

#include "src/core/utf.h"
#include "src/platform/standin/desktop/bgra_image.h"
#include "src/platform/standin/desktop/glyph_painter.h"
#include "src/platform/standin/desktop/monospace_layout.h"
#include "src/platform/standin/desktop/png_encoder.h"

namespace {

using platform::Point;
using platform::Rect;
using platform::standin::BgraImage;
using platform::standin::MonospaceLayout;

const std::u16string fox_text = u"The quick\nbrown fox";
const MonospaceLayout fox_layout{Point{10, 20}, 8, 16};

TEST(MonospaceLayout, PointsMapToTheCellUnderThemAndSnapToTheText) {
  struct Case {
    Point point;
    std::size_t offset;
  };
  const Case cases[] = {
      {{10, 20}, 0},     // the first cell's corner
      {{17, 35}, 0},     // its far corner
      {{18, 20}, 1},     // the next cell
      {{10, 36}, 10},    // the second line's start
      {{500, 20}, 9},    // beyond the first line: its newline
      {{500, 500}, 19},  // beyond everything: the end
      {{0, 0}, 0},       // before everything: the start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::standin::offset_at_point(fox_text, fox_layout, c.point), c.offset)
        << c.point.x << "," << c.point.y;
  }
}

TEST(MonospaceLayout, RangesGiveOneRectanglePerLine) {
  struct Case {
    std::size_t start, end;
    std::vector<Rect> rects;
  };
  const Case cases[] = {
      {4, 9, {{42, 20, 82, 36}}},
      {10, 15, {{10, 36, 50, 52}}},
      {4,
       15,
       {{42, 20, 90, 36}, {10, 36, 50, 52}}},  // the newline's cell belongs to the first line
      {3, 3, {{34, 20, 34, 36}}},              // a caret
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::standin::range_rects(fox_text, fox_layout, c.start, c.end), c.rects)
        << c.start << "-" << c.end;
  }
  EXPECT_EQ(platform::standin::text_bounds(fox_text, fox_layout), (Rect{10, 20, 82, 52}));
}

TEST(GlyphPainter, InkStaysInsideTheCellsOfTheText) {
  if (platform::standin::glyph_font_path().empty())
    GTEST_SKIP() << "fonts-dejavu-core is not installed";
  BgraImage image(200, 80, 0xFFFFFFFFu);
  const MonospaceLayout cells{Point{4, 4}, 14, 28};
  ASSERT_TRUE(platform::standin::paint_text(image, Point{0, 0}, Rect{0, 0, 200, 80}, cells, u"Wx",
                                            0xFF000000u));
  struct Case {
    Rect area;
    bool inked;
  };
  const Case cases[] = {
      {{4, 4, 18, 32}, true},     // "W"
      {{18, 4, 32, 32}, true},    // "x"
      {{32, 0, 200, 80}, false},  // past the text
      {{0, 32, 200, 80}, false},  // below the line
  };
  for (const Case& c : cases) {
    int dark = 0;
    for (int y = c.area.top; y < c.area.bottom; ++y) {
      for (int x = c.area.left; x < c.area.right; ++x)
        dark += (image.pixel(x, y) & 0xFF) < 0x80 ? 1 : 0;
    }
    EXPECT_EQ(dark > 0, c.inked) << c.area.left << "," << c.area.top;
  }
}

TEST(BgraImage, PremultipliedBlendKeepsOpaquePixelsAndMixesTranslucentOnes) {
  struct Case {
    std::uint32_t below, above, expected;
  };
  const Case cases[] = {
      {0xFF0000FFu, 0xFF00FF00u, 0xFF00FF00u},  // opaque covers
      {0xFF0000FFu, 0x00000000u, 0xFF0000FFu},  // transparent shows what is below
      {0xFF000000u, 0x80808080u, 0xFF808080u},  // half white over black
  };
  for (const Case& c : cases) {
    BgraImage target(1, 1, c.below);
    BgraImage layer(1, 1, c.above);
    platform::standin::blend_premultiplied(target, layer, 0, 0);
    EXPECT_EQ(target.pixel(0, 0), c.expected) << std::hex << c.above;
  }
}

TEST(PngEncoder, WritesTheSignatureAndSize) {
  BgraImage image(3, 2, 0xFF112233u);
  auto png = platform::standin::encode_png(image);
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 33u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png->begin()));
  EXPECT_EQ((*png)[19], 3);  // width, big-endian
  EXPECT_EQ((*png)[23], 2);  // height
  EXPECT_FALSE(platform::standin::encode_png(BgraImage()));
}

}  // namespace
