#include "src/platform/standin/callback_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace {

using platform::standin::CallbackQueue;

// Generous: a loaded machine may start a thread late, never this late.
constexpr auto meeting_limit = std::chrono::seconds(60);

// Tasks that each wait until all of them run: a queue of one thread meets
// none; one of several threads meets them all.
int tasks_that_met(CallbackQueue& queue, int tasks, std::chrono::milliseconds limit) {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;  // guarded by mutex
  int done = 0;     // guarded by mutex
  int met = 0;      // guarded by mutex
  for (int i = 0; i < tasks; ++i) {
    queue.post([&] {
      std::unique_lock lock(mutex);
      ++running;
      changed.notify_all();
      if (changed.wait_for(lock, limit, [&] { return running == tasks; })) ++met;
      ++done;
      changed.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return done == tasks; });
  return met;
}

TEST(CallbackQueue, SeveralThreadsRunTasksSideBySideAndOneRunsThemInTurn) {
  CallbackQueue several("vq-test-several", 3);
  EXPECT_EQ(tasks_that_met(several, 3, meeting_limit), 3);
  // One thread: the first task waits alone, so a short wait suffices to tell.
  CallbackQueue one("vq-test-one");
  EXPECT_EQ(tasks_that_met(one, 2, std::chrono::milliseconds(50)), 1);
}

TEST(CallbackQueue, StopFromOneOfItsThreadsWaitsForTheOthersAndDropsWhatIsLeft) {
  CallbackQueue queue("vq-test-stop", 2);
  // Shared with the tasks: the stopping task still runs after the test has its answer.
  struct Shared {
    std::promise<void> inside;
    std::promise<void> release;
    std::atomic<bool> other_finished{false};
    std::promise<bool> stopped;
  };
  auto shared = std::make_shared<Shared>();
  std::shared_future<void> released = shared->release.get_future().share();
  queue.post([shared, released] {
    shared->inside.set_value();
    released.wait();
    shared->other_finished = true;
  });
  shared->inside.get_future().wait();
  auto stopped = shared->stopped.get_future();
  queue.post([shared, &queue] {
    shared->release.set_value();
    queue.stop();
    shared->stopped.set_value(shared->other_finished.load());
  });
  ASSERT_EQ(stopped.wait_for(meeting_limit), std::future_status::ready);
  EXPECT_TRUE(stopped.get()) << "stop returned before the other thread's task ended";
  auto left_over_ran = std::make_shared<std::atomic<bool>>(false);
  queue.post([left_over_ran] { *left_over_ran = true; });
  queue.stop();
  EXPECT_FALSE(*left_over_ran);
  EXPECT_FALSE(queue.on_queue_thread());
}

}  // namespace
