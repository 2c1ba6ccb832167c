#include "src/core/constant_time.h"

#include <gtest/gtest.h>

namespace {

TEST(ConstantTimeEqual, EqualOnlyForTheSameBytes) {
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"token", "token", true},
      {"token", "tokeN", false},
      {"token", "tok", false},
      {"tok", "token", false},
      {"", "x", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::constant_time_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
