// The region's picture memory kept between lookups: a capture written into
// kept memory of another size shows the region as a fresh capture does, the
// keep holds one buffer within its bound and gives it back once idle, and a
// lookup leaves its picture's memory for the next one.
#include "src/ocr_cursor/region_picture_keep.h"

#include <gtest/gtest.h>

#include "src/core/clock.h"
#include "src/ocr_cursor/cursor_ocr_capture.h"
#include "src/ocr_cursor/cursor_region_frame.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "tests/support/capture_mask_app.h"
#include "tests/support/ocr_recognizer_ready.h"

namespace velquist_lib::ocr_cursor {
namespace {

using platform::Rect;

// Timers a test runs by hand.
struct ManualTimers {
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
  RegionPictureKeep::RunAfter run_after() {
    return [this](std::chrono::milliseconds delay, std::function<void()> task) {
      due.emplace_back(delay, std::move(task));
    };
  }
  void run_all() {
    auto now = std::move(due);
    due.clear();
    for (auto& [delay, task] : now) task();
  }
};

std::vector<std::uint8_t> bytes(std::size_t size) {
  std::vector<std::uint8_t> out(size, 0x5A);
  return out;
}

TEST(RegionPictureKeep, HoldsOneBufferWithinItsBoundUntilIdleWithNoLookupTakingIt) {
  ManualTimers timers;
  RegionPictureKeep keep(std::chrono::milliseconds(10'000), 4u << 20, timers.run_after());
  EXPECT_TRUE(keep.take().empty());

  keep.give_back(bytes(5u << 20), {});
  EXPECT_EQ(keep.kept_bytes(), 0u) << "over the bound";
  EXPECT_TRUE(timers.due.empty());

  keep.give_back(bytes(1u << 20), {});
  EXPECT_GE(keep.kept_bytes(), 1u << 20);
  ASSERT_EQ(timers.due.size(), 1u);
  EXPECT_EQ(timers.due[0].first, std::chrono::milliseconds(10'000));
  keep.give_back(bytes(1000), {});
  EXPECT_GE(keep.kept_bytes(), 1u << 20) << "a smaller buffer does not replace a larger one";

  // A lookup takes the memory and gives it back before the first timer
  // fires: that timer leaves it, the newer one drops it.
  std::vector<std::uint8_t> taken = keep.take();
  EXPECT_GE(taken.capacity(), 1u << 20);
  EXPECT_EQ(keep.kept_bytes(), 0u);
  keep.give_back(std::move(taken), {});
  ASSERT_EQ(timers.due.size(), 2u);
  auto first = std::move(timers.due[0].second);
  timers.due.erase(timers.due.begin());
  first();
  EXPECT_GE(keep.kept_bytes(), 1u << 20);
  timers.run_all();
  EXPECT_EQ(keep.kept_bytes(), 0u);
  EXPECT_TRUE(keep.take().empty());
}

TEST(RegionPictureKeep, ATimerThatOutlivesTheKeepDoesNothing) {
  ManualTimers timers;
  {
    RegionPictureKeep keep(std::chrono::milliseconds(1), 4u << 20, timers.run_after());
    keep.give_back(bytes(1000), {});
  }
  ASSERT_EQ(timers.due.size(), 1u);
  timers.run_all();
}

// Two monitors, at 100 % and 150 %, each with a line of text: the cursor's
// region is 1000 x 200 physical pixels on the first and 1500 x 300 on the
// second.
struct TwoMonitors {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  std::vector<platform::ProcessId> viewers;

  TwoMonitors() {
    platform::standin::MonitorSpec left;
    left.device_name = "\\\\.\\DISPLAY1";
    left.rect = Rect{0, 0, 1920, 1080};
    left.work_area = Rect{0, 0, 1920, 1040};
    left.dpi = 96;
    left.primary = true;
    platform::standin::MonitorSpec right = left;
    right.device_name = "\\\\.\\DISPLAY2";
    right.rect = Rect{1920, 0, 3840, 1080};
    right.work_area = Rect{1920, 0, 3840, 1040};
    right.dpi = 144;
    right.primary = false;
    scope->set_monitors({left, right});
    auto& apps = platform::standin::foreign_apps(scope.desktop());
    for (const Rect at : {Rect{300, 450, 1100, 600}, Rect{2300, 450, 3300, 600}}) {
      viewers.push_back(
          apps.start(platform::standin::image_viewer_spec(at, {"amber harbour violet",
                                                               platform::standin::DrawnFont::sans,
                                                               30,
                                                               {24, 30},
                                                               0xFF000000u}))
              .value()
              .process_id);
    }
  }
  ~TwoMonitors() {
    for (platform::ProcessId viewer : viewers)
      (void)platform::standin::foreign_apps(scope.desktop()).stop(viewer);
  }

  static core::Result<CursorRegionFrame, CursorRegionCaptureError> capture(
      platform::Point at, std::vector<std::uint8_t> storage = {}) {
    auto desktop = ocr_geometry::resolve_desktop_point_at(at.x, at.y).value();
    auto plan = ocr_geometry::plan_cursor_capture_region(desktop.point, desktop.topology,
                                                         WritingLayout::horizontal)
                    .value();
    return capture_cursor_region_frame(at.x, at.y, plan, "op-keep", std::move(storage));
  }
};

TEST(RegionPictureKeep, ACaptureIntoKeptMemoryOfAnotherSizeShowsTheRegion) {
  TwoMonitors desk;
  const platform::Point small_at{500, 500}, large_at{2700, 500};
  const auto small = TwoMonitors::capture(small_at).value();
  const auto large = TwoMonitors::capture(large_at).value();
  ASSERT_EQ(small.image.width * small.image.height, 1000u * 200u);
  ASSERT_EQ(large.image.width * large.image.height, 1500u * 300u);

  // Smaller kept memory grows to the larger region.
  const auto grown = TwoMonitors::capture(large_at, bytes(small.image.pixels.size())).value();
  EXPECT_EQ(grown.image.width, large.image.width);
  EXPECT_EQ(grown.image.height, large.image.height);
  EXPECT_TRUE(grown.image.pixels == large.image.pixels);

  // Larger kept memory takes the smaller region in place, with none of its
  // old bytes left over.
  std::vector<std::uint8_t> kept = bytes(large.image.pixels.size());
  const std::uint8_t* memory = kept.data();
  const auto reused = TwoMonitors::capture(small_at, std::move(kept)).value();
  EXPECT_EQ(reused.image.pixels.data(), memory);
  EXPECT_EQ(reused.image.width, small.image.width);
  EXPECT_EQ(reused.image.height, small.image.height);
  EXPECT_TRUE(reused.image.pixels == small.image.pixels);
}

TEST(RegionPictureKeep, ALookupLeavesItsPictureForTheNextAndTheKeepGivesItBackOnceIdle) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  platform::standin::MonitorSpec monitor;
  monitor.device_name = "\\\\.\\DISPLAY1";
  monitor.rect = Rect{0, 0, 1920, 1080};
  monitor.work_area = Rect{0, 0, 1920, 1040};
  monitor.dpi = 96;
  monitor.primary = true;
  scope->set_monitors({monitor});
  auto& apps = platform::standin::foreign_apps(scope.desktop());
  const platform::standin::StartedApp viewer =
      apps.start(platform::standin::image_viewer_spec(Rect{300, 450, 1100, 600},
                                                      {"The quick brown fox",
                                                       platform::standin::DrawnFont::sans,
                                                       30,
                                                       {24, 30},
                                                       0xFF000000u}))
          .value();
  const auto words = apps.drawn_words(viewer.windows.front()).value();
  test_support::load_ocr_recognizer();
  std::shared_ptr<shell::App> app = test_support::windowless_capture_app();
  ManualTimers timers;
  RegionPictureKeep& keep = app->manage<RegionPictureKeep>(
      region_picture_idle_release, region_picture_keep_limit, timers.run_after());
  auto look_up = [&](std::size_t word) {
    const Rect r = words.at(word).rect;
    CursorOcrCaptureRequest request;
    request.x = (r.left + r.right) / 2;
    request.y = (r.top + r.bottom) / 2;
    request.diagnostic_id = "op-0123456789abcdef01234567";
    const CursorOcrResult result = run_native_cursor_ocr_capture(*app, request);
    return std::holds_alternative<CursorOcrSuccess>(result)
               ? std::get<CursorOcrSuccess>(result).hit.selections.word->recognized_text
               : serialize_cursor_ocr_result(result);
  };
  EXPECT_EQ(look_up(2), "brown");
  EXPECT_GE(keep.kept_bytes(), 1000u * 200u * 4u);
  EXPECT_EQ(timers.due.size(), 1u);
  EXPECT_EQ(look_up(1), "quick");
  EXPECT_GE(keep.kept_bytes(), 1000u * 200u * 4u);
  timers.run_all();
  EXPECT_EQ(keep.kept_bytes(), 0u);
  EXPECT_EQ(look_up(3), "fox");
  EXPECT_GE(keep.kept_bytes(), 1000u * 200u * 4u);
  (void)apps.stop(viewer.process_id);
}

}  // namespace
}  // namespace velquist_lib::ocr_cursor
