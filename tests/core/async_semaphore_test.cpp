#include "src/core/async_semaphore.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/latch.h"

namespace {

core::TaskRuntime::Options runtime_options() {
  core::TaskRuntime::Options options;
  options.async_threads = 4;
  options.blocking_threads = 1;
  return options;
}

struct Log {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
};

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
  core::TaskRuntime runtime(runtime_options());
  core::AsyncMutex lock(runtime);
  Log log;
  test_support::Latch first_holds(1);
  std::optional<core::AsyncPermit> held;
  lock.acquire([&](core::AsyncPermit permit) {
    held = std::move(permit);
    first_holds.count_down();
  });
  first_holds.wait();

  constexpr int waiter_count = 6;
  test_support::Latch all_done(waiter_count);
  for (int i = 0; i < waiter_count; ++i) {
    lock.acquire([&, i](core::AsyncPermit) {
      log.add(std::to_string(i));
      all_done.count_down();
    });
  }
  log.add("released");
  held.reset();
  all_done.wait();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"released", "0", "1", "2", "3", "4", "5"}));
}

TEST(AsyncSemaphore, AtMostPermitsHoldersAtOnce) {
  core::TaskRuntime runtime(runtime_options());
  core::AsyncSemaphore slots(runtime, 2);
  Log log;
  test_support::Latch two_hold(2);
  std::vector<core::AsyncPermit> holders(2);
  for (int i = 0; i < 2; ++i) {
    slots.acquire([&, i](core::AsyncPermit permit) {
      holders[i] = std::move(permit);
      two_hold.count_down();
    });
  }
  two_hold.wait();
  test_support::Latch third_ran(1);
  slots.acquire([&](core::AsyncPermit) {
    log.add("third");
    third_ran.count_down();
  });
  log.add("one released");
  holders[0].release();
  third_ran.wait();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"one released", "third"}));
}

TEST(AsyncSemaphore, WaitersAfterShutdownNeverRunAndNothingHangs) {
  auto runtime = std::make_unique<core::TaskRuntime>(runtime_options());
  core::AsyncMutex lock(*runtime);
  test_support::Latch holds(1);
  std::optional<core::AsyncPermit> held;
  lock.acquire([&](core::AsyncPermit permit) {
    held = std::move(permit);
    holds.count_down();
  });
  holds.wait();
  bool ran = false;
  lock.acquire([&](core::AsyncPermit) { ran = true; });
  runtime->shutdown();
  held.reset();  // hands over to a waiter whose task the stopped runtime drops
  runtime.reset();
  EXPECT_FALSE(ran);
}

}  // namespace
