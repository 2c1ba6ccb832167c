// The selection cut from the frozen monitors: where each monitor's pixels
// land, what no monitor covers, and the segments that say so.
#include "src/native_screenshot_overlay/composite_crop.h"

#include <gtest/gtest.h>

#include "src/image_codec/bmp_codec.h"

namespace velquist_lib::native_screenshot_overlay {
namespace {

// A monitor's picture whose every pixel tells its monitor and place.
SharedRgbaImage picture(std::uint32_t width, std::uint32_t height, std::uint8_t tag) {
  auto image = std::make_shared<image_codec::RgbaImage>();
  image->width = width;
  image->height = height;
  image->pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      auto* p = &image->pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = tag;
      p[1] = static_cast<std::uint8_t>(x);
      p[2] = static_cast<std::uint8_t>(y);
      p[3] = 255;
    }
  return image;
}

// Left 1920 x 1080 at 100 %, right 2560 x 1440 at 150 %.
const std::vector<CapturedMonitor> two_monitors{{0, 1.0, 1920, 1080, 0, 0},
                                                {1, 1.5, 2560, 1440, 1920, 0}};

TEST(CompositeCrop, EachMonitorGivesItsPartAtItsPlace) {
  const std::vector<SharedRgbaImage> images{picture(1920, 1080, 10), picture(2560, 1440, 20)};
  struct Case {
    const char* name;
    PhysicalRect selection;
    std::vector<ScreenshotCropSegment> segments;
  };
  const Case cases[] = {
      {"inside the left monitor",
       {100, 100, 200, 150},
       {{"windows-monitor-0", {100, 100, 200, 150}, {0, 0, 200, 150}, 1.0}}},
      {"across the boundary",
       {1500, 300, 1000, 300},
       {{"windows-monitor-0", {1500, 300, 420, 300}, {0, 300 - 300, 420, 300}, 1.0},
        {"windows-monitor-1", {0, 300, 580, 300}, {420, 0, 580, 300}, 1.5}}},
      {"below the shorter monitor",
       {1800, 1000, 300, 200},
       {{"windows-monitor-0", {1800, 1000, 120, 80}, {0, 0, 120, 80}, 1.0},
        {"windows-monitor-1", {0, 1000, 180, 200}, {120, 0, 180, 200}, 1.5}}},
      {"top-left corner off every monitor",
       {1900, -20, 40, 40},
       {{"windows-monitor-0", {1900, 0, 20, 20}, {0, 20, 20, 20}, 1.0},
        {"windows-monitor-1", {0, 0, 20, 20}, {20, 20, 20, 20}, 1.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto crop = crop_native_composite(c.selection, two_monitors, images);
    ASSERT_TRUE(crop) << crop.error();
    EXPECT_EQ(crop->segments, c.segments);
    EXPECT_EQ(crop->image.width, c.selection.width);
    EXPECT_EQ(crop->image.height, c.selection.height);
    // Every copied pixel is its monitor's own; the rest stays black.
    for (const auto& segment : crop->segments) {
      const auto& out = segment.output_pixel_rect;
      const auto& in = segment.source_image_pixel_rect;
      const std::uint8_t tag = segment.display_id.back() == '0' ? 10 : 20;
      const auto* p =
          &crop->image
               .pixels[(static_cast<std::size_t>(out.y + out.height - 1) * c.selection.width +
                        out.x + out.width - 1) *
                       4];
      EXPECT_EQ(p[0], tag);
      EXPECT_EQ(p[1], static_cast<std::uint8_t>(in.x + in.width - 1));
      EXPECT_EQ(p[2], static_cast<std::uint8_t>(in.y + in.height - 1));
    }
  }
  // Below the shorter monitor nothing covers the left column's lower rows.
  auto crop = crop_native_composite({1800, 1000, 300, 200}, two_monitors, images);
  ASSERT_TRUE(crop);
  const auto* uncovered = &crop->image.pixels[(static_cast<std::size_t>(150) * 300 + 10) * 4];
  EXPECT_EQ(uncovered[0] + uncovered[1] + uncovered[2] + uncovered[3], 0);
}

TEST(CompositeCrop, ASelectionNoMonitorTouchesIsAnInvalidRegion) {
  const std::vector<SharedRgbaImage> images{picture(1920, 1080, 10), picture(2560, 1440, 20)};
  for (const PhysicalRect selection :
       {PhysicalRect{-500, -500, 100, 100}, PhysicalRect{0, 2000, 50, 50}}) {
    auto crop = crop_native_composite(selection, two_monitors, images);
    ASSERT_FALSE(crop);
    EXPECT_EQ(crop.error(), "INVALID_REGION");
  }
}

TEST(CompositeCrop, SegmentsAreWrittenInTheirKeyOrder) {
  const ScreenshotCropSegment segment{
      "windows-monitor-1", {0, 300, 580, 300}, {420, 0, 580, 300}, 1.5};
  EXPECT_EQ(to_json(segment).dump(),
            R"({"displayId":"windows-monitor-1","sourceImagePixelRect":{"x":0,"y":300,"width":580,)"
            R"("height":300},"outputPixelRect":{"x":420,"y":0,"width":580,"height":300},)"
            R"("scaleFactor":1.5})");
}

TEST(CompositeCrop, TheBmpKeepsTheColoursAndDropsTheAlpha) {
  auto image = picture(5, 3, 77);
  image_codec::RgbaImage copy = *image;
  copy.pixels[3] = 0;  // an alpha the file cannot carry
  const auto bytes = encode_rgb_bmp(copy);
  EXPECT_EQ(bytes[28], 24);  // bits a pixel
  auto decoded = image_codec::decode_bmp(bytes, 1U << 20);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->width, 5U);
  ASSERT_EQ(decoded->height, 3U);
  EXPECT_EQ(decoded->pixels, image->pixels);
}

}  // namespace
}  // namespace velquist_lib::native_screenshot_overlay
