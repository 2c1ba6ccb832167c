// The main thread's loop at its end: work it will never run is let go at
// once, so a thread waiting on that work's answer is not held until the loop
// itself is destroyed (a program's exit would wait on it).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "src/platform/message_loop.h"

namespace {

using namespace std::chrono_literals;

// A task that answers through a promise; destroyed unrun, its waiter sees a broken promise.
std::function<void()> answering(std::shared_ptr<std::promise<int>> answer) {
  return [answer] { answer->set_value(1); };
}

bool broken(std::future<int>& answer) {
  if (answer.wait_for(0s) != std::future_status::ready) return false;
  try {
    (void)answer.get();
  } catch (const std::future_error& error) {
    return error.code() == std::future_errc::broken_promise;
  }
  return false;
}

TEST(MessageLoopContract, WorkLeftAtTheEndAndWorkQueuedAfterItIsLetGoAtOnce) {
  platform::MessageLoop loop;
  auto left = std::make_shared<std::promise<int>>();
  std::future<int> left_answer = left->get_future();
  // The loop's last task quits it, then more work arrives before it returns.
  loop.post([&] {
    loop.quit(7);
    loop.post(answering(std::move(left)));
  });
  EXPECT_EQ(loop.run(), 7);
  EXPECT_TRUE(broken(left_answer)) << "work queued before the end waits for the loop's destruction";

  auto late = std::make_shared<std::promise<int>>();
  std::future<int> late_answer = late->get_future();
  std::thread([&loop, late = std::move(late)]() mutable {
    loop.post(answering(std::move(late)));
  }).join();
  EXPECT_TRUE(broken(late_answer)) << "work queued after the end waits for the loop's destruction";
}

}  // namespace
