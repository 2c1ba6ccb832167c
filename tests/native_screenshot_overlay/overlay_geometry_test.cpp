// The overlay's sizes and the dragged rectangle.
#include "src/native_screenshot_overlay/overlay_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velquist_lib::native_screenshot_overlay {
namespace {

TEST(OverlayGeometry, TheCloseBoxScalesWithTheMonitor) {
  struct Case {
    double scale;
    std::uint32_t width;
    platform::Rect box;
    std::int32_t pen;
  };
  const Case cases[] = {
      {1.0, 1920, {1868, 16, 1904, 52}, 2},
      {1.5, 2560, {2482, 24, 2536, 78}, 3},
      {1.25, 1600, {1535, 20, 1580, 65}, 3},  // 2.5 rounds away from zero
      {std::nan(""), 800, {800, 0, 800, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(close_box_rect(c.scale, c.width), c.box);
    EXPECT_EQ(close_pen_width(c.scale), c.pen);
  }
}

TEST(OverlayGeometry, ADragGivesTheSameRectangleEitherWay) {
  EXPECT_EQ(selection_between({100, 100}, {300, 250}), (PhysicalRect{100, 100, 200, 150}));
  EXPECT_EQ(selection_between({300, 250}, {100, 100}), (PhysicalRect{100, 100, 200, 150}));
  EXPECT_EQ(selection_between({-1920, 5}, {10, 5}), (PhysicalRect{-1920, 5, 1930, 0}));
}

TEST(OverlayGeometry, ARepaintAreaGrowsWithoutLeavingThirtyTwoBits) {
  EXPECT_EQ(grown_for_repaint({100, 100, 200, 150}), (platform::Rect{92, 92, 308, 258}));
  const auto edge = grown_for_repaint({2147483000, -2147483647, 10000, 10});
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->right, 2147483647);
  EXPECT_EQ(edge->top, -2147483648);
}

TEST(OverlayGeometry, OnlyTheMonitorsPartOfASelectionIsKept) {
  const CapturedMonitor right{1, 1.5, 2560, 1440, 1920, 0};
  EXPECT_EQ(intersect_physical({1500, 300, 1000, 300}, right), (PhysicalRect{1920, 300, 580, 300}));
  EXPECT_FALSE(intersect_physical({0, 0, 1920, 1080}, right));
}

}  // namespace
}  // namespace velquist_lib::native_screenshot_overlay
