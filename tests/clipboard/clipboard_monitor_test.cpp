#include "src/clipboard/clipboard_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/clipboard.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/desktop.h"
#include "tests/clipboard/clipboard_test_support.h"
#include "tests/selection_capture/selection_test_support.h"

namespace velquist_lib::commands::clipboard {
namespace {

namespace cf = platform::clipboard_format;
using std::chrono::milliseconds;
using testing::RecordedTrace;

using testing::other_application;

// A clock of the watcher's own whose every wait takes one real millisecond:
// the watcher idles briefly and the suppression's clock stays where the case
// puts it.
std::unique_ptr<core::ManualClock> millisecond_waits() {
  auto clock = std::make_unique<core::ManualClock>();
  clock->advance_on_wait(
      [](std::chrono::nanoseconds) { std::this_thread::sleep_for(milliseconds(1)); });
  return clock;
}

// A real watcher thread on the stand-in desktop; the events it sends are kept.
struct MonitorFixture {
  RecordedTrace recorded;
  platform::standin::DesktopScope scope{recorded.clock};
  selection_capture::testing::RecordingLog log;
  ClipboardLock lock;
  std::atomic<std::uint64_t> suppress_until{0};
  std::unique_ptr<core::ManualClock> idle_clock = millisecond_waits();
  std::mutex events_mutex;
  std::condition_variable events_changed;
  std::vector<std::string> events;  // the texts sent
  std::unique_ptr<ClipboardMonitor> monitor = std::make_unique<
      ClipboardMonitor>(ClipboardMonitorOptions{
      recorded.trace(), idle_clock.get(), &recorded.clock, &lock, &log, &suppress_until, {}, {}});

  ~MonitorFixture() { monitor.reset(); }  // the watcher ends before the desktop goes

  ClipboardChangedEmit emit() {
    return [this](const core::Json& payload) -> core::Status {
      {
        std::lock_guard guard(events_mutex);
        events.push_back(payload.at("text").get<std::string>());
      }
      events_changed.notify_all();
      return {};
    };
  }
  void other_writes(std::vector<platform::standin::ClipboardItem> items) {
    platform::standin::clipboard_model(scope.desktop())
        .write_now(platform::standin::ClipboardWrite{other_application, platform::null_hwnd,
                                                     std::move(items)});
  }
  void other_copies(std::string_view text) {
    other_writes({{cf::unicode_text, unicode_text_bytes(text), false}});
  }
  // Waits (without a time limit the case relies on) until `count` lines hold `part`.
  void wait_for_line(std::string_view part, std::size_t count = 1) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log.lines_containing(part).size() < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no line with: " << part;
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  // Waits until the watcher listens for changes: its start line comes before
  // its listener exists, and a copy in between would go unseen.
  void wait_until_watching(std::string_view started = "watcher thread started") {
    wait_for_line(started);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::standin::clipboard_model(scope.desktop()).listener_count() == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the watcher never listened";
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  // Waits until `count` change reads have finished.
  void wait_for_read(std::size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::size_t reads = 0;
      for (const auto& line : recorded.log.lines()) {
        reads += line.find("source=monitor.read-text stage=terminal") != std::string::npos;
      }
      if (reads >= count) return;
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "fewer reads than " << count;
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  std::vector<std::string> sent() {
    std::lock_guard guard(events_mutex);
    return events;
  }
};

TEST(ClipboardMonitor, StartedTwiceRunsOneWatcher) {
  MonitorFixture f;
  ASSERT_TRUE(f.monitor->start(f.emit()));
  f.wait_until_watching("watcher thread started (gen=1)");
  ASSERT_TRUE(f.monitor->start(f.emit()));
  EXPECT_EQ(f.log.lines_containing("already running, returning Ok").size(), 1u);
  EXPECT_EQ(f.monitor->generation(), 1u);
  f.other_copies("brown");
  f.wait_for_line("emit OK (5 chars)");
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"brown"}));
}

TEST(ClipboardMonitor, AnOldWatcherLeavesTheNewerWatchersSlotAlone) {
  MonitorFixture f;
  std::atomic<int> ended{0};
  f.monitor = std::make_unique<ClipboardMonitor>(
      ClipboardMonitorOptions{f.recorded.trace(),
                              f.idle_clock.get(),
                              &f.recorded.clock,
                              &f.lock,
                              &f.log,
                              &f.suppress_until,
                              {},
                              [&ended](std::function<void()> body) -> core::Status {
                                std::thread([body = std::move(body), &ended] {
                                  body();
                                  ++ended;
                                }).detach();
                                return {};
                              }});
  f.log.clear();  // the replaced monitor's own stop
  f.monitor->stop();
  EXPECT_EQ(f.log.lines_containing("stop complete (had_shutdown=false)").size(), 1u);
  ASSERT_TRUE(f.monitor->start(f.emit()));
  f.monitor->stop();
  ASSERT_TRUE(f.monitor->start(f.emit()));
  while (ended.load() < 1) std::this_thread::yield();
  EXPECT_TRUE(f.monitor->running()) << "the first watcher's end kept the second's slot";
  f.monitor->stop();
  f.monitor.reset();
  // The thread counts its end after the watcher's body has returned, a moment after the stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ended.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(ended.load(), 2);
  EXPECT_EQ(f.log.lines_containing("watcher thread exited (gen=2)").size(), 1u);
}

TEST(ClipboardMonitor, TheFirstRepeatOfTheInitialTextIsSkippedOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> copies;  // "" is an empty text
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"the first repeat is skipped, a later one sent", {"abc", "abc"}, {"abc"}},
      {"an empty text does not consume the initial text", {"", "abc", "abcd"}, {"abcd"}},
      {"the comparison is exact", {"ABC", "abc "}, {"ABC", "abc "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture f;
    f.other_copies("abc");
    ASSERT_TRUE(f.monitor->start(f.emit()));
    EXPECT_EQ(f.log.lines_containing("initial clipboard text: 3 chars").size(), 1u);
    f.wait_until_watching();
    for (std::size_t i = 0; i < c.copies.size(); ++i) {
      f.other_copies(c.copies[i]);
      f.wait_for_read(i + 1);  // read before the next copy replaces it
    }
    f.monitor.reset();  // every change handled before the watcher ends
    EXPECT_EQ(f.sent(), c.sent);
  }
}

TEST(ClipboardMonitor, ChangesDuringASimulatedCopyAndWithoutTextAreNotSent) {
  MonitorFixture f;
  ASSERT_TRUE(f.monitor->start(f.emit()));
  EXPECT_EQ(f.log.lines_containing("initial clipboard text: none").size(), 1u);
  f.wait_until_watching();

  f.suppress_until = static_cast<std::uint64_t>(f.recorded.clock.unix_ms()) + 500;
  f.other_copies("during the copy");
  f.wait_for_line("suppressed (simulate_copy in progress), skipping");

  f.recorded.clock.advance(milliseconds(500));
  f.other_writes({{cf::dib, {1, 2, 3}, false}});
  f.wait_for_line("read text failed: The clipboard contents were not available");

  f.other_copies("after the copy");
  f.wait_for_line("emit OK");
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"after the copy"}));
  for (const auto& line : f.log.lines()) {
    EXPECT_EQ(line.find("after the copy"), std::string::npos)
        << "no clipboard text in the log: " << line;
  }
}

TEST(ClipboardMonitor, AWatcherWithoutANotifierDoesNotKeepTheMonitorRunning) {
  MonitorFixture f;
  f.monitor = std::make_unique<ClipboardMonitor>(
      ClipboardMonitorOptions{f.recorded.trace(),
                              f.idle_clock.get(),
                              &f.recorded.clock,
                              &f.lock,
                              &f.log,
                              &f.suppress_until,
                              []() -> core::Result<std::unique_ptr<ClipboardChangeNotifier>> {
                                return core::fail("no window");
                              },
                              {}});
  ASSERT_TRUE(f.monitor->start(f.emit()));
  f.wait_for_line("creating the clipboard change notifier failed: no window");
  // The slot is emptied just after the exit line.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (f.monitor->running()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up)
        << "the failed watcher kept the monitor running";
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_TRUE(f.monitor->start(f.emit()));
  EXPECT_EQ(f.log.lines_containing("already running").size(), 0u);
  EXPECT_EQ(f.monitor->generation(), 2u) << "a second start makes a new watcher";
}

}  // namespace
}  // namespace velquist_lib::commands::clipboard
