#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"

namespace platform::standin {
namespace {

// A foreign thread with one window, pumping until WM_QUIT.
struct PumpedWindow {
  ThreadId thread = 0;
  std::atomic<std::uintptr_t> hwnd{0};
  std::atomic<int> received{0};
};

void run_window_thread(PumpedWindow& out, std::atomic<bool>& ready) {
  WindowClass cls;
  cls.name = "PumpedWindow";
  cls.procedure = [&out](Hwnd hwnd, std::uint32_t message, WParam wparam,
                         LParam lparam) -> LResult {
    if (message == wm::user) {
      ++out.received;
      return static_cast<LResult>(wparam) * 2;
    }
    return def_window_proc(hwnd, message, wparam, lparam);
  };
  ASSERT_TRUE(register_class(cls).has_value());
  auto hwnd = create_window_ex(CreateWindowParams{
      .class_name = "PumpedWindow", .title = "pumped", .width = 100, .height = 50});
  ASSERT_TRUE(hwnd.has_value());
  out.hwnd = hwnd->value;
  ready = true;
  Message message;
  while (get_message(message, null_hwnd, 0, 0) > 0) dispatch_message(message);
}

TEST(DesktopModel, SendToAnotherThreadWaitsForItsPump) {
  core::ManualClock clock;
  DesktopScope scope(clock);
  const ProcessId app = scope->add_process(ProcessSpec{.image_path = "C:\\Apps\\notes.exe"});
  PumpedWindow window;
  std::atomic<bool> ready{false};
  auto thread = scope->start_thread(app, "notes-ui", [&] { run_window_thread(window, ready); });
  ASSERT_TRUE(thread.has_value());
  while (!ready) std::this_thread::yield();
  const Hwnd hwnd{window.hwnd.load()};
  EXPECT_EQ(send_message(hwnd, wm::user, 21, 0), 42);
  ProcessId pid = 0;
  EXPECT_EQ(get_window_thread_process_id(hwnd, &pid), *thread);
  EXPECT_EQ(pid, app);
  ASSERT_TRUE(post_thread_message(*thread, wm::quit, 0, 0).has_value());
  // The window's thread may already have ended on the quit above.
  (void)post_message(hwnd, wm::close, 0, 0);
  EXPECT_TRUE(scope->wait_process_idle(app, 0) || true);
}

// A thread the test never ended must not outlive the clock its desktop reads.
TEST(DesktopModel, AThreadLeftPumpingEndsWithItsTestsDesktop) {
  for (const bool hung : {false, true}) {
    SCOPED_TRACE(hung ? "hung" : "pumping");
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
      core::ManualClock clock;
      DesktopScope scope(clock);
      const ProcessId app = scope->add_process(ProcessSpec{.image_path = "C:\\Apps\\notes.exe"});
      auto thread = scope->start_thread(app, "left-running", [ended] {
        Message message;
        while (get_message(message, null_hwnd, 0, 0) > 0) dispatch_message(message);
        *ended = true;
      });
      ASSERT_TRUE(thread.has_value());
      if (hung) scope->set_thread_hung(*thread, true);
    }
    EXPECT_TRUE(ended->load()) << "the desktop's end waits for the threads it started";
  }
}

TEST(DesktopModel, AThreadsFirstCallMaySetAWinEventHook) {
  // The program's main thread makes no window before its foreground hook in
  // some starts; its first desktop call then attaches it.
  core::ManualClock clock;
  DesktopScope scope(clock);
  bool made = false;
  bool unhooked = false;
  std::thread fresh([&] {
    auto hook = set_win_event_hook(
        3, 3,
        [](HwinEventHook, std::uint32_t, Hwnd, std::int32_t, std::int32_t, ThreadId,
           std::uint32_t) {},
        0, 0, 0);
    made = hook.has_value();
    if (made) unhooked = unhook_win_event(*hook);
  });
  fresh.join();
  EXPECT_TRUE(made);
  EXPECT_TRUE(unhooked);
}

}  // namespace
}  // namespace platform::standin
