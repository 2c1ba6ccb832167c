// A stop followed at once by a start: the hook threads the stop ends are
// replaced by new ones, and the start's wait for them has a bound.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/hooks/hooks_fixture.h"

namespace velquist_lib::hooks {
namespace {

// Polls, up to a generous limit, for what another thread brings about.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class HookRestartTest : public testing::HooksTest {};

TEST_F(HookRestartTest, AStopThenAStartLeavesBothHooksOn) {
  start_hooks();
  const platform::ThreadId keyboard = runtime().keyboard_hook_thread();
  const platform::ThreadId mouse = runtime().mouse_hook_thread();
  ASSERT_NE(keyboard, 0u);
  ASSERT_NE(mouse, 0u);
  runtime().stop_input_hooks();
  runtime().start_input_hooks();
  // New threads take over from the ones the stop ended.
  EXPECT_TRUE(eventually([&] {
    const platform::ThreadId now = runtime().keyboard_hook_thread();
    return now != 0 && now != keyboard;
  })) << "the keyboard hook stayed off";
  EXPECT_TRUE(eventually([&] {
    const platform::ThreadId now = runtime().mouse_hook_thread();
    return now != 0 && now != mouse;
  })) << "the mouse hook stayed off";
  EXPECT_TRUE(runtime().keyboard_hook_running());
  EXPECT_TRUE(runtime().mouse_hook_running());
  const auto seen = runtime().counters().hook_event_counter.load();
  key(0x41, false);
  key(0x41, true);
  EXPECT_GE(runtime().counters().hook_event_counter.load(), seen + 2) << "the hook hears keys";
}

TEST(HookRestartBound, AStartGivesUpOnAStoppingThreadThatDoesNotEnd) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  InputHookRuntimeOptions options;
  options.clock = &clock;
  options.emitter_threads = false;
  options.stopping_thread_wait_limit = std::chrono::milliseconds(20);
  InputHookRuntime runtime(std::move(options));
  // The hook threads hang in their hook's installation.
  scope.desktop().faults().block("SetWindowsHookExW");
  runtime.start_input_hooks();
  ASSERT_TRUE(
      eventually([&] { return scope.desktop().faults().blocked_waiting("SetWindowsHookExW"); }));
  runtime.stop_input_hooks();
  // Returns with the old threads still up, not waiting for them for ever.
  runtime.start_input_hooks();
  EXPECT_TRUE(runtime.keyboard_hook_running());
  EXPECT_FALSE(runtime.keyboard_hook_registered());
  // Let go, the old threads see the stop and end; a later start starts anew.
  scope.desktop().faults().release("SetWindowsHookExW");
  ASSERT_TRUE(eventually(
      [&] { return !runtime.keyboard_hook_running() && !runtime.mouse_hook_running(); }));
  runtime.start_input_hooks();
  EXPECT_TRUE(eventually(
      [&] { return runtime.keyboard_hook_registered() && runtime.mouse_hook_registered(); }));
}

}  // namespace
}  // namespace velquist_lib::hooks
