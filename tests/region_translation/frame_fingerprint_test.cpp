// The thumbnail, the similarity score and the appearance grid, held against
// values worked out by hand from their definitions.
#include "src/region_translation/frame_fingerprint.h"

#include <gtest/gtest.h>

#include <random>

namespace velquist_lib::region_translation {
namespace {

// Compares the frame measures with results worked out apart from the tested code. Seeded noise
// supplies repeatable pictures, and a second, plain implementation of the window score gives the
// expected similarities. Those build up in steps: windows are averaged by pixel count into
// regions, and the lowest quarter of the regions is averaged into the score. The grid tests place
// single bright pixels to show which cell each one falls into.
image_codec::RgbaImage filled(std::uint32_t width, std::uint32_t height,
                              std::array<std::uint8_t, 3> colour) {
  image_codec::RgbaImage image{width, height, {}};
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i)
    image.pixels.insert(image.pixels.end(), {colour[0], colour[1], colour[2], 255});
  return image;
}

// The standard fixes the output sequence of mt19937, so a seed gives the same picture on every
// platform and a failing score can be reproduced.
GrayImage noise(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::mt19937 random(seed);
  GrayImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height)};
  for (std::uint8_t& pixel : image.pixels) pixel = static_cast<std::uint8_t>(random() & 0xFF);
  return image;
}

// The result has two layers: an error, or an optional that is empty when the pictures can't be
// compared. Either case is recorded as a failure here, and -1 is returned so that the caller goes
// on without reading a missing value.
double score(const GrayImage& a, const GrayImage& b) {
  auto scored = score_region_translation_frame_similarity(a, &b);
  EXPECT_TRUE(scored && *scored);
  return scored && *scored ? **scored : -1;
}

// One 8x8 window's score straight from the formula.
double window_formula(const GrayImage& a, const GrayImage& b) {
  // This is the SSIM formula with its usual constants, (0.01 x 255)^2 = 6.5025 and (0.03 x 255)^2
  // = 58.5225. They keep the denominator above zero for black or flat windows. Both pictures must
  // have the same number of pixels, since b is read by a's indices.
  const double n = static_cast<double>(a.pixels.size());
  double mean_a = 0;
  double mean_b = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    mean_a += a.pixels[i] / n;
    mean_b += b.pixels[i] / n;
  }
  double saa = 0;
  double sbb = 0;
  double sab = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    saa += (a.pixels[i] - mean_a) * (a.pixels[i] - mean_a);
    sbb += (b.pixels[i] - mean_b) * (b.pixels[i] - mean_b);
    sab += (a.pixels[i] - mean_a) * (b.pixels[i] - mean_b);
  }
  // The squared deviations enter as sums, not divided by n. Dividing them would give the second
  // constant more weight and change the result. For equal pictures the numerator and denominator
  // have the same value, which gives 1.
  return ((2 * mean_a * mean_b + 6.5025) * (2 * sab + 58.5225)) /
         ((mean_a * mean_a + mean_b * mean_b + 6.5025) * (saa + sbb + 58.5225));
}

TEST(RegionTranslationLuma, UsesTheRec709Weights) {
  struct Case {
    std::array<std::uint8_t, 3> rgb;
    std::uint8_t luma;
  };
  // 255 times 0.2126, 0.7152 and 0.0722 gives 54.2, 182.4 and 18.4. The whole-number results add
  // up to only 254, so white reaches 255 only if the channels are summed before the fraction is
  // dropped.
  for (const Case& c : {Case{{255, 255, 255}, 255}, Case{{0, 0, 0}, 0}, Case{{255, 0, 0}, 54},
                        Case{{0, 255, 0}, 182}, Case{{0, 0, 255}, 18}}) {
    EXPECT_EQ(rec709_luma(c.rgb[0], c.rgb[1], c.rgb[2]), c.luma);
  }
}

TEST(RegionTranslationThumbnail, KeepsSmallFramesAndBringsLargeOnesTo512OnTheLongerSide) {
  struct Case {
    std::uint32_t width, height, thumb_width, thumb_height;
  };
  // The longer side sets the scale: 1080 x 512 / 1920 = 288. For 5000 x 3 the height would be 0.3,
  // and it is raised to 1 so that no thumbnail is without rows. A longer side of exactly 512 is
  // still left alone.
  for (const Case& c :
       {Case{300, 200, 300, 200}, Case{512, 512, 512, 512}, Case{2000, 1000, 512, 256},
        Case{1920, 1080, 512, 288}, Case{5000, 3, 512, 1}}) {
    const GrayImage thumb =
        build_region_translation_thumbnail(filled(c.width, c.height, {9, 9, 9}));
    EXPECT_EQ(thumb.width, c.thumb_width) << c.width << "x" << c.height;
    EXPECT_EQ(thumb.height, c.thumb_height) << c.width << "x" << c.height;
    // A uniform frame stays uniform through the filter.
    for (std::uint8_t pixel : thumb.pixels) ASSERT_EQ(pixel, 9);
  }
}

TEST(RegionTranslationThumbnail, AReducedStripeKeepsItsPlaceAndTone) {
  image_codec::RgbaImage frame = filled(1024, 64, {255, 255, 255});
  // Black in the left half only.
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 512; ++x)
      for (int k = 0; k < 3; ++k) frame.pixels[(std::size_t{y} * 1024 + x) * 4 + k] = 0;
  const GrayImage thumb = build_region_translation_thumbnail(frame);
  ASSERT_EQ(thumb.width, 512u);
  ASSERT_EQ(thumb.height, 32u);
  EXPECT_EQ(thumb.pixels[0], 0);
  EXPECT_EQ(thumb.pixels[511], 255);
  // The edge lies between thumbnail columns 255 and 256. Columns 250 and 262 are far enough away
  // to keep pure black and white.
  EXPECT_EQ(thumb.pixels[250], 0);
  EXPECT_EQ(thumb.pixels[262], 255);
  // Column 255 stands for frame columns 510 and 511, both black. A value above 0 means that the
  // filter also reads white pixels beyond them.
  EXPECT_GT(thumb.pixels[255], 0) << "the edge is blended by the widened filter";
  EXPECT_LT(thumb.pixels[256], 255);
}

TEST(RegionTranslationSimilarity, IdenticalPicturesScoreExactlyOneAndOthersNoneOrAnError) {
  // The sizes include 3 x 1, smaller than a window, and 100 x 20, which doesn't divide evenly into
  // windows, so cut-off windows have to reach exactly 1 too.
  for (auto [w, h] : {std::pair{8u, 8u}, {100u, 20u}, {512u, 288u}, {3u, 1u}}) {
    const GrayImage a = noise(w, h, w * 31 + h);
    EXPECT_EQ(score(a, a), 1.0) << w << "x" << h;
  }
  const GrayImage a = noise(20, 10, 1);
  EXPECT_EQ(score_region_translation_frame_similarity(a, nullptr).value(), std::nullopt);
  const GrayImage other_size = noise(10, 20, 1);
  EXPECT_EQ(score_region_translation_frame_similarity(a, &other_size).value(), std::nullopt)
      << "a different size is no comparison, never 0";
  // The sizes match here, so the size check can't answer first, and an empty picture is an error
  // and not a missing score.
  const GrayImage empty{0, 0, {}};
  auto failed = score_region_translation_frame_similarity(empty, &empty);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "comparison image is empty");
}

TEST(RegionTranslationSimilarity, An8By8PictureIsOneWindowScoredByTheFormula) {
  const GrayImage a = noise(8, 8, 7);
  const GrayImage b = noise(8, 8, 8);
  EXPECT_DOUBLE_EQ(score(a, b), window_formula(a, b));
}

TEST(RegionTranslationSimilarity, TheWorstQuarterOfTheRegionsIsAveraged) {
  // 100 x 20: 3 region rows (0-6, 6-13, 13-20) and 4 columns of 25: 12
  // regions, of which the 3 lowest count. One pixel changed in the first
  // window of region (0, 0) (8 x 6 pixels) lowers only that window; its
  // region has windows of 48, 48, 48 and 6 pixels.
  const GrayImage a = noise(100, 20, 3);
  GrayImage b = a;
  // Flipping all eight bits turns a value v into 255 - v, which differs from v for every byte. The
  // pixel is at column 3, row 2.
  b.pixels[2 * 100 + 3] = static_cast<std::uint8_t>(a.pixels[2 * 100 + 3] ^ 0xFF);
  GrayImage window_a{8, 6, {}};
  GrayImage window_b{8, 6, {}};
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      window_a.pixels.push_back(a.pixels[y * 100 + x]);
      window_b.pixels.push_back(b.pixels[y * 100 + x]);
    }
  const double window = window_formula(window_a, window_b);
  // Makes sure that the flipped pixel really lowers its window; with a window score near 1 the
  // final comparison would prove little.
  ASSERT_LT(window, 0.99);
  // A region 25 wide has windows 8, 8, 8 and 1 wide, each 6 high, so 48 + 48 + 48 + 6 = 150
  // pixels. The three untouched windows score 1. A window score of 0.4 would give (19.2 + 102) /
  // 150 = 0.808, and then (0.808 + 2) / 3 = 0.936 for the picture.
  const double region = (48 * window + 48 + 48 + 6) / 150;
  EXPECT_DOUBLE_EQ(score(a, b), (region + 1 + 1) / 3);
}

// 16 regions, the worst 4 count: wiping one region scores about as low as
// wiping a quarter of every region.
TEST(RegionTranslationSimilarity, AChangeInOneRegionWeighsAsMuchAsOneSpreadOverAQuarter) {
  const GrayImage a = noise(512, 288, 5);
  GrayImage corner = a;
  GrayImage spread = a;
  // Blackens one whole region of 128 x 72. It scores about 0, and with three untouched regions
  // among the worst four the result is (0 + 1 + 1 + 1) / 4 = 0.75.
  for (std::uint32_t y = 0; y < 72; ++y)
    for (std::uint32_t x = 0; x < 128; ++x) corner.pixels[y * 512 + x] = 0;
  // The same change on every region's corner (a quarter of each is darkened).
  for (std::uint32_t y = 0; y < 288; ++y)
    for (std::uint32_t x = 0; x < 512; ++x)
      if (y % 72 < 36 && x % 128 < 64) spread.pixels[y * 512 + x] = 0;
  EXPECT_NEAR(score(a, corner), 0.75, 0.01);
  // Each region loses 36 of 72 rows and 64 of 128 columns, a quarter, and so scores about 0.75
  // itself. The tolerance is wider because 36 isn't a multiple of 8: the windows on rows 32 to 39
  // are only half black.
  EXPECT_NEAR(score(a, spread), 0.75, 0.02);
}

// The windows are scored on a pool; how many threads share them changes
// nothing, to the last bit, and every region's windows are all counted.
TEST(RegionTranslationSimilarity, TheScoreIsTheSameOnTheCallerAloneAndOnAnyPool) {
  // With no threads of its own, this pool leaves the work to the caller, which gives the reference
  // score.
  core::WorkerPool caller_only("score-test", 0);
  core::WorkerPool three("score-test", 3);
  for (auto [w, h] : {std::pair{512u, 288u}, {100u, 20u}, {37u, 511u}, {9u, 9u}}) {
    const GrayImage a = noise(w, h, w + h);
    const GrayImage b = noise(w, h, w * h);
    const auto alone = score_region_translation_frame_similarity(a, &b, caller_only);
    ASSERT_TRUE(alone && *alone);
    // Threads may share out the windows differently each time, so several runs are compared.
    // Floating-point sums depend on their order, so exact equality requires the partial results to
    // be added in a fixed order.
    for (int run = 0; run < 5; ++run) {
      const auto shared = score_region_translation_frame_similarity(a, &b, three);
      ASSERT_TRUE(shared && *shared);
      EXPECT_EQ(**shared, **alone) << w << "x" << h;
    }
  }
}

TEST(RegionTranslationAppearanceGrid, CellsCoverTheFrameAndNeverHaveZeroSize) {
  image_codec::RgbaImage small = filled(10, 3, {0, 0, 0});
  // Each red value is its pixel's index, so a swapped row and column or a shifted cell would show
  // up. With fewer than 32 pixels on a side, each pixel is a cell.
  for (std::uint32_t i = 0; i < 30; ++i) small.pixels[i * 4] = static_cast<std::uint8_t>(i);
  const RegionTranslationAppearanceGrid grid = compute_region_translation_appearance_grid(small);
  EXPECT_EQ(grid.columns, 10u);
  EXPECT_EQ(grid.rows, 3u);
  for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(grid.colors[i][0], i);

  // 33 x 33: a 32 x 32 grid whose last row and column are two pixels.
  image_codec::RgbaImage odd = filled(33, 33, {0, 0, 0});
  odd.pixels[(32 * 33 + 32) * 4] = 200;  // bottom-right pixel
  // Pixel (31, 31) shares the last cell with the bottom-right one, hence 100 / 4 = 25 in green.
  // The zero expected in cell (30, 30) shows that the cells don't overlap.
  odd.pixels[(31 * 33 + 31) * 4 + 1] = 100;
  const RegionTranslationAppearanceGrid odd_grid = compute_region_translation_appearance_grid(odd);
  EXPECT_EQ(odd_grid.columns, 32u);
  EXPECT_EQ(odd_grid.rows, 32u);
  EXPECT_EQ(odd_grid.colors.back()[0], 50) << "200 over the last cell's 4 pixels";
  EXPECT_EQ(odd_grid.colors.back()[1], 25);
  EXPECT_EQ(odd_grid.colors[30 * 32 + 30][1], 0);

  // 90 rows don't divide evenly by 32, so cells differ in height. Each mean must be divided by its
  // own cell's pixel count to return the exact colour.
  const RegionTranslationAppearanceGrid uniform =
      compute_region_translation_appearance_grid(filled(700, 90, {12, 200, 99}));
  EXPECT_EQ(uniform.columns, 32u);
  EXPECT_EQ(uniform.rows, 32u);
  for (const auto& colour : uniform.colors)
    ASSERT_EQ(colour, (std::array<std::uint8_t, 3>{12, 200, 99}));
}

TEST(RegionTranslationAppearanceGrid, TruncatesEachCellsMeanAndWritesItsJsonInOrder) {
  // The first pixel has alpha 7 and still gives full white, so alpha neither appears in the grid
  // nor weighs the colours.
  image_codec::RgbaImage frame{2, 1, {255, 255, 255, 7, 0, 0, 0, 255}};
  EXPECT_EQ(to_json(compute_region_translation_appearance_grid(frame)).dump(),
            R"({"columns":2,"rows":1,"colors":[[255,255,255],[0,0,0]]})");
  // 40 pixels in 32 cells: cell 3 spans pixels 3 and 4.
  image_codec::RgbaImage wide = filled(40, 1, {0, 0, 0});
  wide.pixels[3 * 4] = 1;
  wide.pixels[4 * 4] = 2;
  const auto grid = compute_region_translation_appearance_grid(wide);
  EXPECT_EQ(grid.colors[3][0], 1) << "(1 + 2) / 2 truncated";
}

}  // namespace
}  // namespace velquist_lib::region_translation
