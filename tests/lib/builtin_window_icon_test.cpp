#include "src/lib/builtin_window_icon.h"

#include <gtest/gtest.h>

namespace {

std::uint8_t alpha_at(int x, int y) {
  return velquist_lib::builtin_window_icon_rgba()[(static_cast<std::size_t>(y) * 128 + x) * 4 + 3];
}

TEST(BuiltinWindowIcon, OneHundredTwentyEightSquareRgba) {
  const auto& icon = velquist_lib::builtin_window_icon_rgba();
  ASSERT_EQ(icon.size(), 65536u);
  EXPECT_EQ(&icon, &velquist_lib::builtin_window_icon_rgba()) << "built once";
  EXPECT_EQ(alpha_at(0, 0), 0) << "rounded corners are transparent";
  EXPECT_EQ(alpha_at(127, 127), 0);
  EXPECT_EQ(alpha_at(64, 20), 255);
  EXPECT_EQ(alpha_at(64, 110), 255);
}

}  // namespace
