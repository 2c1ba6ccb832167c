// Stopping the screenshot overlay's thread from elsewhere, with a real thread
// that pumps its queue on the stand-in desktop.
#include "src/native_screenshot_overlay/overlay_signal.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "src/core/clock.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace velquist_lib::native_screenshot_overlay {
namespace {

// A thread that stores its id, then counts cancel messages until it sees the flag.
struct OverlayThread {
  NativeOverlaySignalHandle handle;
  std::promise<void> started;
  int cancel_messages = 0;
  std::thread thread;

  void start() {
    thread = std::thread([this] {
      platform::Message message;
      // A thread's queue exists once it asked for a message.
      (void)platform::peek_message(message, platform::Hwnd{}, 0, 0, platform::pm::noremove);
      handle.thread_id->store(platform::get_current_thread_id());
      started.set_value();
      while (platform::get_message(message, platform::Hwnd{}, 0, 0) > 0) {
        if (message.message == overlay_cancel_message) ++cancel_messages;
        if (handle.cancel->load()) break;
      }
    });
    started.get_future().wait();
  }
};

TEST(OverlaySignal, RaisesTheFlagAndWakesTheThread) {
  platform::standin::DesktopScope desktop{core::system_clock()};
  OverlayThread overlay;
  overlay.handle.session_id = 4;
  overlay.start();
  signal_native_screenshot_overlay(overlay.handle, "cancel_command");
  overlay.thread.join();
  EXPECT_TRUE(overlay.handle.cancel->load());
  EXPECT_EQ(overlay.cancel_messages, 1);
  // Twice: the flag stays raised; the ended thread refuses the post, which is left alone.
  signal_native_screenshot_overlay(overlay.handle, "cancel_command");
  EXPECT_TRUE(overlay.handle.cancel->load());
}

TEST(OverlaySignal, BeforeTheThreadToldItsIdOnlyTheFlagIsRaised) {
  NativeOverlaySignalHandle handle;
  signal_native_screenshot_overlay(handle, "ready_timeout");
  EXPECT_TRUE(handle.cancel->load());
  EXPECT_EQ(handle.thread_id->load(), 0U);
}

TEST(OverlaySignal, AClearOfAnotherSessionLeavesTheActiveOne) {
  NativeOverlaySignalHandle active;
  active.session_id = 9;
  *active_overlay_slot().lock() = active;
  clear_native_overlay_active_session(8);
  ASSERT_TRUE(active_overlay_slot().lock()->has_value());
  signal_active_overlay_at_exit();
  EXPECT_TRUE(active.cancel->load()) << "the exit signals the remembered session";
  clear_native_overlay_active_session(9);
  EXPECT_FALSE(active_overlay_slot().lock()->has_value());
  // An empty slot: nothing happens.
  clear_native_overlay_active_session(9);
  signal_active_overlay_at_exit();
  EXPECT_FALSE(active_overlay_slot().lock()->has_value());
}

// A holder that failed inside the slot's lock leaves it poisoned: a clear
// logs the lock's own text at warn and leaves the session where it was.
TEST(OverlaySignal, AClearOfAPoisonedSlotIsLoggedWithTheLockText) {
  VQ_IN_OWN_PROCESS({
    static runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::debug);
    NativeOverlaySignalHandle active;
    active.session_id = 3;
    try {
      auto slot = active_overlay_slot().lock();
      *slot = active;
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    clear_native_overlay_active_session(3);
    const auto records = logger.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, runtime_logging::LogLevel::warn);
    EXPECT_EQ(records[0].target, "velquist_lib::commands::native_screenshot_overlay");
    EXPECT_EQ(records[0].message,
              "semanticKind=degraded [ocr-timing] native_overlay.active lock failed on clear: "
              "poisoned lock: another task failed inside");
    EXPECT_TRUE(active_overlay_slot().lock()->has_value());
  });
}

}  // namespace
}  // namespace velquist_lib::native_screenshot_overlay
