// The screenshot session through its real overlay thread on the stand-in
// desktop: two monitors at 100 % and 150 %, the person's mouse and keys, and
// the events the renderer would hear.
#include "src/screenshot_session/screenshot_session.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "src/core/clock.h"
#include "src/native_screenshot_overlay/overlay_signal.h"
#include "src/native_screenshot_overlay/overlay_thread.h"
#include "src/platform/capture.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/windowing.h"

namespace velquist_lib::screenshot_session {
namespace {

using namespace std::chrono_literals;

class CountingMask final : public CaptureMask {
 public:
  explicit CountingMask(int& released, int& restored) : released_(released), restored_(restored) {}
  core::Status release() override {
    ++released_;
    return {};
  }
  void restore() override { ++restored_; }

 private:
  int& released_;
  int& restored_;
};

struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, core::Json>> seen;

  std::optional<std::pair<std::string, core::Json>> wait_first(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return !seen.empty(); })) return std::nullopt;
    return seen.front();
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

class ScreenshotSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::standin::MonitorSpec left;
    left.rect = {0, 0, 1920, 1080};
    left.work_area = left.rect;
    left.primary = true;
    platform::standin::MonitorSpec right;
    right.rect = {1920, 0, 4480, 1440};
    right.work_area = right.rect;
    right.dpi = 144;
    scope_->set_monitors({left, right});
    auto& screen = platform::standin::screen_model(scope_.desktop());
    screen.paint_monitor(0, [](auto& image) {
      platform::standin::fill_rect(image, {0, 0, 1920, 1080}, 0xFF336699u);
    });
    screen.paint_monitor(1, [](auto& image) {
      platform::standin::fill_rect(image, {0, 0, 2560, 1440}, 0xFF996633u);
    });
    temp_ = std::filesystem::temp_directory_path() /
            ("vq-screenshot-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(temp_);
    std::filesystem::create_directories(temp_);
    auto& ports = session_.ports;
    ports.emit = [this](std::string_view event, const core::Json& payload) -> core::Status {
      {
        std::lock_guard lock(events_.mutex);
        events_.seen.emplace_back(std::string(event), payload);
      }
      events_.changed.notify_all();
      return {};
    };
    ports.apply_mask = [this](bool) -> core::Result<std::unique_ptr<CaptureMask>> {
      return std::make_unique<CountingMask>(released_, restored_);
    };
    ports.cursor = []() -> core::Result<platform::Point> {
      auto at = platform::get_cursor_pos();
      if (!at) return core::fail(std::string("no cursor"));
      return *at;
    };
    ports.lock_window_runtime = [] { return core::Status{}; };
    ports.release_window_runtime = [] {};
    ports.memory_phase = [](std::string_view) {};
    ports.import_image = [](const std::filesystem::path& path) -> core::Result<ManagedImageImport> {
      core::Json handle = core::Json::object();
      handle["kind"] = "managed";
      handle["bytes"] = std::filesystem::file_size(path);
      return ManagedImageImport{handle, 7, 9};
    };
    ports.spawn_blocking = [](std::function<void()> task) {
      std::thread(std::move(task)).detach();
    };
    ports.start_overlay = [](native_screenshot_overlay::NativeOverlayLaunch launch) {
      return native_screenshot_overlay::start_native_screenshot_overlay_thread(std::move(launch));
    };
    ports.temp_folder = temp_;
  }

  void TearDown() override {
    // Every overlay of the case ends before the desktop goes.
    (void)emit_screenshot_cancel(session_, std::nullopt);
    wait_until([&] { return overlay_windows().empty(); });
    std::this_thread::sleep_for(50ms);
    std::filesystem::remove_all(temp_);
  }

  // Input at a person's pace: the overlay reads the pointer where it is when
  // a message is handled, as GetCursorPos does.
  static void pause() { std::this_thread::sleep_for(60ms); }

  void move_to(platform::Point to) {
    pause();
    const platform::Point at = platform::get_cursor_pos().value_or(platform::Point{});
    scope_->inject_mouse(platform::MouseInput{
        .dx = to.x - at.x, .dy = to.y - at.y, .flags = platform::mouseeventf::move});
  }
  void button(bool down) {
    pause();
    scope_->inject_mouse(platform::MouseInput{.flags = down ? platform::mouseeventf::leftdown
                                                            : platform::mouseeventf::leftup});
  }
  void key(std::uint16_t virtual_key) {
    pause();
    scope_->inject_key(virtual_key, false);
    scope_->inject_key(virtual_key, true);
  }

  std::vector<platform::standin::WindowInfo> overlay_windows() {
    std::vector<platform::standin::WindowInfo> found;
    for (const auto& window : scope_->windows())
      if (window.class_name.starts_with("VelquistNativeScreenshotOverlay") && window.visible)
        found.push_back(window);
    return found;
  }

  template <class Done>
  bool wait_until(Done done, std::chrono::milliseconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  std::uint32_t screen_pixel(platform::Point at) {
    auto grabbed = platform::grab_screen_rect({at.x, at.y, at.x + 1, at.y + 1});
    if (!grabbed || grabbed->bgra.size() < 4) return 0;
    const auto& p = grabbed->bgra;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }

  // Black at 115 of 255 over the colour, as the overlay dims.
  static std::uint32_t dimmed(std::uint32_t rgb) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const std::uint32_t c = (rgb >> shift) & 0xFF;
      out |= ((c * 140 + 127) / 255) << shift;
    }
    return out;
  }

  bool idle() {
    auto pending = session_.state.pending.lock();
    return std::holds_alternative<PendingIdle>(*pending);
  }

  core::Json start(std::uint64_t id,
                   ScreenshotOutputKind kind = ScreenshotOutputKind::legacy_ocr_path) {
    return start_screenshot_overlay(session_, StartScreenshotRequest{id, false, kind});
  }

  platform::standin::DesktopScope scope_{core::system_clock()};
  ScreenshotSession session_;
  Events events_;
  std::filesystem::path temp_;
  int released_ = 0;
  int restored_ = 0;
};

TEST_F(ScreenshotSessionTest, ADragAcrossTheMonitorsBecomesOneCroppedImage) {
  move_to({1500, 300});
  const core::Json reply = start(41);
  EXPECT_EQ(reply.dump(), R"({"status":"started","sessionId":41,"generation":41})");
  EXPECT_EQ(released_, 1);
  ASSERT_TRUE(wait_until([&] { return overlay_windows().size() == 2; }));
  // The monitor under the pointer shows undimmed, the other dimmed.
  ASSERT_TRUE(wait_until([&] {
    return screen_pixel({3000, 700}) == dimmed(0x996633u) && screen_pixel({1000, 700}) == 0x336699u;
  })) << std::hex
      << screen_pixel({3000, 700}) << " " << screen_pixel({1000, 700});

  button(true);
  move_to({2000, 450});
  move_to({2500, 600});
  // Inside the selection the frozen desktop shows as it was, outside dimmed,
  // on both monitors; the outline's blue runs along the selection's top.
  ASSERT_TRUE(wait_until([&] {
    return screen_pixel({2100, 500}) == 0x996633u && screen_pixel({1700, 400}) == 0x336699u &&
           screen_pixel({1000, 900}) == dimmed(0x336699u);
  })) << std::hex
      << screen_pixel({2100, 500}) << " " << screen_pixel({1700, 400}) << " "
      << screen_pixel({1000, 900});
  EXPECT_EQ(screen_pixel({1700, 300}), 0x2080F0u);
  EXPECT_EQ(screen_pixel({2200, 300}), 0x2080F0u);
  button(false);

  auto event = events_.wait_first(5s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "ocr:capture:done");
  const core::Json& done = event->second;
  EXPECT_EQ(done["status"], "success");
  EXPECT_EQ(done["sessionId"], 41);
  EXPECT_EQ(done["generation"], 41);
  EXPECT_EQ(done["imageWidth"], 1000);
  EXPECT_EQ(done["imageHeight"], 300);
  EXPECT_EQ(done["selectedRegion"].dump(), R"({"x":1500,"y":300,"width":1000,"height":300})");
  ASSERT_EQ(done["segments"].size(), 2U);
  EXPECT_EQ(done["segments"][1]["displayId"], "windows-monitor-1");
  EXPECT_EQ(done["segments"][1]["scaleFactor"], 1.5);
  EXPECT_FALSE(done.contains("managedImage"));
  const std::filesystem::path file = done["imagePath"].get<std::string>();
  EXPECT_EQ(file.parent_path(), temp_);
  EXPECT_TRUE(std::filesystem::exists(file));
  // The overlay was gone before the renderer heard of it.
  EXPECT_TRUE(overlay_windows().empty());
  EXPECT_TRUE(idle());
  EXPECT_EQ(events_.count(), 1U);
}

TEST_F(ScreenshotSessionTest, AManagedImageLeavesNoTemporaryFile) {
  move_to({400, 400});
  ASSERT_EQ(start(5, ScreenshotOutputKind::managed_image)["status"], "started");
  ASSERT_TRUE(wait_until([&] { return overlay_windows().size() == 2; }));
  key(platform::vk::return_);  // the whole monitor under the pointer
  auto event = events_.wait_first(5s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "ocr:capture:done");
  EXPECT_FALSE(event->second.contains("imagePath"));
  EXPECT_EQ(event->second["managedImage"]["kind"], "managed");
  EXPECT_EQ(event->second["imageWidth"], 7);
  EXPECT_EQ(event->second["selectedRegion"].dump(), R"({"x":0,"y":0,"width":1920,"height":1080})");
  EXPECT_TRUE(std::filesystem::is_empty(temp_));
}

TEST_F(ScreenshotSessionTest, EscapeDuringTheDragCancelsWithNothingLeft) {
  move_to({200, 200});
  ASSERT_EQ(start(7)["status"], "started");
  ASSERT_TRUE(wait_until([&] { return overlay_windows().size() == 2; }));
  button(true);
  move_to({600, 500});
  key(platform::vk::escape);
  auto event = events_.wait_first(5s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "ocr:capture:cancel");
  EXPECT_EQ(event->second.dump(), R"({"status":"user_cancelled","sessionId":7,"generation":7})");
  button(false);
  EXPECT_TRUE(overlay_windows().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp_));
  EXPECT_TRUE(idle());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events_.count(), 1U);
}

TEST_F(ScreenshotSessionTest, ASecondStartIsRefusedAndOneCancelEndsTheFirst) {
  move_to({200, 200});
  ASSERT_EQ(start(1)["status"], "started");
  EXPECT_EQ(start(2).dump(),
            R"({"status":"failure","sessionId":2,"generation":2,"reason":"provider_failed",)"
            R"("diagnostic":"screenshot capture already in progress: session 1"})");
  // A stale id is left alone.
  EXPECT_TRUE(emit_screenshot_cancel(session_, 9));
  EXPECT_EQ(overlay_windows().size(), 2U);
  EXPECT_TRUE(emit_screenshot_cancel(session_, 1));
  EXPECT_TRUE(emit_screenshot_cancel(session_, std::nullopt));
  ASSERT_TRUE(wait_until([&] { return idle() && overlay_windows().empty(); }));
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(events_.count(), 1U);
  EXPECT_EQ(events_.seen[0].second["status"], "user_cancelled");
  EXPECT_EQ(events_.seen[0].second["sessionId"], 1);
}

// The exit comes while the session still captures, before any overlay
// exists: the exit's signal stops the launch, and no overlay ever shows.
TEST_F(ScreenshotSessionTest, AnExitWhileTheSessionLaunchesCancelsIt) {
  move_to({200, 200});
  std::mutex mutex;
  std::condition_variable changed;
  bool masking = false;
  bool exited = false;
  session_.ports.apply_mask = [&](bool) -> core::Result<std::unique_ptr<CaptureMask>> {
    std::unique_lock lock(mutex);
    masking = true;
    changed.notify_all();
    changed.wait(lock, [&] { return exited; });
    return std::make_unique<CountingMask>(released_, restored_);
  };
  std::thread starting([&] { (void)start(4); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return masking; }));
  }
  native_screenshot_overlay::signal_active_overlay_at_exit();
  {
    std::lock_guard lock(mutex);
    exited = true;
  }
  changed.notify_all();
  starting.join();
  EXPECT_TRUE(idle());
  EXPECT_EQ(released_, 1) << "the windows the mask hid come back";
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(overlay_windows().empty()) << "no overlay after the exit";
  auto slot = native_screenshot_overlay::active_overlay_slot().lock();
  EXPECT_FALSE(slot->has_value()) << "the session leaves the overlay's slot";
}

TEST_F(ScreenshotSessionTest, APointerOffEveryMonitorFailsAndGivesTheWindowsBack) {
  platform::standin::MonitorSpec left;
  left.rect = {0, 0, 1000, 800};
  left.work_area = left.rect;
  left.primary = true;
  platform::standin::MonitorSpec right;
  right.rect = {1200, 0, 2200, 800};
  right.work_area = right.rect;
  scope_->set_monitors({left, right});
  session_.ports.cursor = []() -> core::Result<platform::Point> {
    return platform::Point{1100, 100};
  };
  EXPECT_EQ(start(3).dump(),
            R"({"status":"failure","sessionId":3,"generation":3,"reason":"provider_failed",)"
            R"("diagnostic":"cursor is outside the observed screenshot monitor topology"})");
  EXPECT_EQ(released_ + restored_, 1);
  EXPECT_TRUE(idle());
  EXPECT_EQ(events_.count(), 0U);
  // The next start is admitted.
  session_.ports.cursor = []() -> core::Result<platform::Point> {
    return platform::Point{100, 100};
  };
  EXPECT_EQ(start(4)["status"], "started");
}

TEST_F(ScreenshotSessionTest, ACancelWithNothingPendingSendsNothing) {
  EXPECT_TRUE(emit_screenshot_cancel(session_, std::nullopt));
  EXPECT_TRUE(emit_screenshot_cancel(session_, 12));
  EXPECT_EQ(events_.count(), 0U);
  auto cleared = clear_pending_screenshot_session(session_, 12);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
}

}  // namespace
}  // namespace velquist_lib::screenshot_session
