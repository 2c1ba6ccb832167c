/*
 * Checks that a spawned thread gets the stack size asked for, can be joined once and runs on when
 * its handle goes unjoined, and that a size the system cannot give comes back as an error value.
 */
#include "src/platform/stack_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>

namespace {

// Uses about `depth` MiB of stack, one frame a MiB.
int use_stack(int depth) {
  // Volatile makes the compiler keep the writes at both ends, and the read after the recursive
  // call keeps the frame in use until then. Depths 12 to 0 make 13 frames adding 1 each, hence the
  // 13 expected below.
  volatile char frame[1024 * 1024];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = 1;
  if (depth == 0) return frame[0] + frame[sizeof frame - 1];
  return use_stack(depth - 1) + frame[sizeof frame - 1];
}

TEST(StackThread, RunsTheBodyOnAStackOfTheGivenSize) {
  // Twelve MiB of frames is more than a default thread stack holds.
  std::atomic<int> result{0};
  std::thread::id body_thread;
  auto thread = platform::spawn_stack_thread(16 * 1024 * 1024, [&] {
    body_thread = std::this_thread::get_id();
    result = use_stack(12);
  });
  ASSERT_TRUE(thread) << thread.error().text();
  ASSERT_TRUE(thread->joinable());
  ASSERT_TRUE(thread->join());
  EXPECT_FALSE(thread->joinable());
  EXPECT_EQ(result.load(), 13);
  EXPECT_NE(body_thread, std::this_thread::get_id());
  EXPECT_FALSE(thread->join());
}

TEST(StackThread, AnUnjoinedThreadRunsOnDetached) {
  std::atomic<bool> done{false};
  {
    // The handle dies with this block while done outlives it, so the body may still write there.
    auto thread = platform::spawn_stack_thread(1024 * 1024, [&] { done = true; });
    ASSERT_TRUE(thread);
  }
  while (!done.load()) std::this_thread::yield();
  SUCCEED();
}

TEST(StackThread, AnImpossibleStackSizeIsTheSystemsError) {
  auto thread = platform::spawn_stack_thread(static_cast<std::size_t>(1) << 62, [] {});
  ASSERT_FALSE(thread);
  EXPECT_FALSE(thread.error().message.empty());
}

}  // namespace
