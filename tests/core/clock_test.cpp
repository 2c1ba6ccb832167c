#include "src/core/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

// Waiters on other threads wake once the clock reaches their deadline, and
// not before; each join below returns only because its waiter woke.
TEST(ManualClock, WaitersWakeWhenAdvancedPastTheirDeadline) {
  core::ManualClock clock;
  const auto start = clock.monotonic();
  std::atomic<bool> short_woke{false};
  std::atomic<bool> long_woke{false};
  std::thread short_waiter([&] {
    clock.sleep_for(10ms);
    short_woke = true;
  });
  std::thread long_waiter([&] {
    clock.wait_until(start + 30ms);
    long_woke = true;
  });
  clock.await_waiters(2);
  EXPECT_EQ(clock.waiters(), 2u);
  clock.advance(9ms);
  EXPECT_FALSE(short_woke.load());
  clock.advance(1ms);
  short_waiter.join();
  EXPECT_TRUE(short_woke.load());
  EXPECT_FALSE(long_woke.load());
  clock.advance(20ms);
  long_waiter.join();
  EXPECT_TRUE(long_woke.load());
  EXPECT_EQ(clock.waiters(), 0u);
  EXPECT_EQ(clock.monotonic() - start, 30ms);
}

TEST(ManualClock, AdvanceOnWaitMovesTheClockByWhatEachWaitAsks) {
  struct Case {
    std::chrono::milliseconds asked;
    std::chrono::milliseconds moved;
  };
  const Case cases[] = {{5ms, 5ms}, {0ms, 0ms}, {-3ms, 0ms}, {45'000ms, 45'000ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.count());
    core::ManualClock clock(1'000);
    std::vector<std::chrono::nanoseconds> told;
    clock.advance_on_wait([&](std::chrono::nanoseconds asked) { told.push_back(asked); });
    const auto start = clock.monotonic();
    clock.sleep_for(c.asked);
    EXPECT_EQ(told, (std::vector<std::chrono::nanoseconds>{c.asked}));
    EXPECT_EQ(clock.monotonic() - start, c.moved);
    EXPECT_EQ(clock.unix_ms(), 1'000 + c.moved.count());
  }
}

TEST(SystemClock, SleepsAtLeastWhatItIsAsked) {
  const core::Clock& clock = core::system_clock();
  const auto before = clock.monotonic();
  clock.sleep_for(2ms);
  EXPECT_GE(clock.monotonic() - before, 2ms);
  const auto deadline = clock.monotonic() + 1ms;
  clock.wait_until(deadline);
  EXPECT_GE(clock.monotonic(), deadline);
}

TEST(SystemClock, ReadsRealTime) {
  const core::Clock& clock = core::system_clock();
  EXPECT_GT(clock.unix_ms(), 1'600'000'000'000);  // after September 2020
  const auto first = clock.monotonic();
  EXPECT_LE(first, clock.monotonic());
  EXPECT_EQ(&core::system_clock(), &clock);
}

}  // namespace
