// How mapped GPU rows become the frame's packed RGBA: channels swapped,
// alpha made opaque, row padding dropped, written into the caller's memory,
// and the three layout refusals.
#include <gtest/gtest.h>

#include "src/platform/windows/graphics_capture_frame.h"

namespace {

using platform::windows::copy_mapped_rows_to_rgba;

TEST(GraphicsCaptureRows, PixelsArePackedAsOpaqueRgbaWithoutRowPadding) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> mapped;
    std::uint32_t width, height, pitch;
    std::vector<std::uint8_t> rgba;
  };
  const Case cases[] = {
      {"one pixel", {10, 20, 30, 0}, 1, 1, 4, {30, 20, 10, 255}},
      {"padded rows",
       {1, 2, 3, 4, 9, 9, 9, 9, 5, 6, 7, 8, 9, 9, 9, 9},
       1,
       2,
       8,
       {3, 2, 1, 255, 7, 6, 5, 255}},
      {"two pixels a row", {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, 8, {3, 2, 1, 255, 7, 6, 5, 255}},
      {"a longer buffer than the layout", {1, 2, 3, 4, 0, 0}, 1, 1, 4, {3, 2, 1, 255}},
  };
  for (const Case& c : cases) {
    auto rgba = copy_mapped_rows_to_rgba(c.mapped, c.width, c.height, c.pitch);
    ASSERT_TRUE(rgba) << c.name << ": " << rgba.error();
    EXPECT_EQ(*rgba, c.rgba) << c.name;
  }
}

TEST(GraphicsCaptureRows, RowsGoIntoTheCallersMemoryWithNoneOfItsOldBytesLeft) {
  std::vector<std::uint8_t> kept(64, 0x5A);
  const std::uint8_t* memory = kept.data();
  auto rgba = copy_mapped_rows_to_rgba({1, 2, 3, 4, 9, 9, 9, 9, 5, 6, 7, 8, 9, 9, 9, 9}, 1, 2, 8,
                                       std::move(kept));
  ASSERT_TRUE(rgba) << rgba.error();
  EXPECT_EQ(*rgba, (std::vector<std::uint8_t>{3, 2, 1, 255, 7, 6, 5, 255}));
  EXPECT_EQ(rgba->data(), memory);
}

TEST(GraphicsCaptureRows, ALayoutThatDoesNotHoldIsRefusedWithItsText) {
  struct Case {
    std::size_t length;
    std::uint32_t width, height, pitch;
    const char* text;
  };
  const Case cases[] = {
      {16, 0x40000000u, 1, 0xFFFFFFFFu, "capture row size overflow"},
      {16, 2, 2, 4, "capture row pitch is smaller than its pixel width"},
      {15, 2, 2, 8, "capture buffer is shorter than its declared row layout"},
  };
  for (const Case& c : cases) {
    auto rgba =
        copy_mapped_rows_to_rgba(std::vector<std::uint8_t>(c.length), c.width, c.height, c.pitch);
    ASSERT_FALSE(rgba) << c.text;
    EXPECT_EQ(rgba.error(), c.text);
  }
}

}  // namespace
