#include "src/core/result.h"

#include <gtest/gtest.h>

namespace {

core::Result<int> parse_positive(int value) {
  if (value <= 0) return core::fail("not positive");
  return value;
}

core::Result<int> doubled(int value) {
  int checked = TRY(parse_positive(value));
  return checked * 2;
}

TEST(Result, TryPropagatesErrorAndYieldsValue) {
  EXPECT_EQ(doubled(4).value(), 8);
  ASSERT_FALSE(doubled(-1).has_value());
  EXPECT_EQ(doubled(-1).error(), "not positive");
}

}  // namespace
