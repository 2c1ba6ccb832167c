#include "src/core/clock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenTold) {
  core::ManualClock clock(1'000);
  const auto start = clock.monotonic();
  EXPECT_EQ(clock.unix_ms(), 1'000);
  EXPECT_EQ(clock.monotonic(), start);

  clock.advance(1'500ms);
  EXPECT_EQ(clock.unix_ms(), 2'500);
  EXPECT_EQ(clock.monotonic() - start, 1'500ms);

  // Setting the wall clock back (the user changed the time) leaves monotonic time alone.
  clock.set_unix_ms(10);
  EXPECT_EQ(clock.unix_ms(), 10);
  EXPECT_EQ(clock.monotonic() - start, 1'500ms);

  clock.advance(-5ms);
  EXPECT_EQ(clock.unix_ms(), 5);
  EXPECT_EQ(clock.monotonic() - start, 1'500ms);
}

TEST(SystemClock, ReadsRealTime) {
  const core::Clock& clock = core::system_clock();
  EXPECT_GT(clock.unix_ms(), 1'600'000'000'000);  // after September 2020
  const auto first = clock.monotonic();
  EXPECT_LE(first, clock.monotonic());
  EXPECT_EQ(&core::system_clock(), &clock);
}

}  // namespace
