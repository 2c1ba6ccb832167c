// The highlight commands through the real worker thread on the stand-in
// desktop at 150 %: a shown highlight is a real window whose outline a
// screen capture sees around the fragment; stale requests change nothing, a
// close closes its session for good, the program's own captures leave the
// outline out, and moving the pointer away from the word takes it away.
#include "src/ocr_highlight/highlight_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/core/clock.h"
#include "src/ocr_cursor/highlight_capture_guard.h"
#include "src/owner_window_state/desktop_displays.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "tests/support/eventually.h"

namespace velquist_lib::ocr_highlight {
namespace {

using platform::standin::ScreenModel;
constexpr std::uint32_t wallpaper = ScreenModel::wallpaper_argb;
// B6F000 with full alpha, as the capture reads it (ARGB).
constexpr std::uint32_t outline_color = 0xFFB6F000u;

struct HighlightDesk {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  int binds = 0;
  int releases = 0;
  HighlightHost host{[] { return owner_window_state::capture_desktop_displays(); },
                     [this]() -> core::Status {
                       ++binds;
                       return {};
                     },
                     [this]() -> core::Status {
                       ++releases;
                       return {};
                     }};
  std::string display_id;

  HighlightDesk() {
    platform::standin::MonitorSpec monitor;
    monitor.device_name = "\\\\.\\DISPLAY1";
    monitor.rect = {0, 0, 1920, 1080};
    monitor.work_area = {0, 0, 1920, 1040};
    monitor.primary = true;
    monitor.dpi = 144;
    desktop->set_monitors({monitor});
    display_id = owner_window_state::capture_desktop_displays()->displays.at(0).id;
    (void)platform::set_cursor_pos(330, 165);
  }
  ~HighlightDesk() { shut_down_ocr_highlight_worker(); }

  // The word at (200, 100, 40, 20) logical: (300, 150, 60, 30) physical,
  // outlined from (297, 147) to (363, 183).
  OcrHighlightRequest word(std::uint64_t session, std::uint64_t generation) const {
    OcrHighlightRequest request;
    request.session_id = session;
    request.generation = generation;
    request.diagnostic_id = "op-0123456789abcdef01234567";
    request.fragments = {HighlightFragment{display_id, {200, 100, 40, 20}, std::nullopt}};
    request.color = "#B6F000";
    return request;
  }

  std::uint32_t pixel(int x, int y) {
    return platform::standin::screen_model(desktop.desktop())
        .compose({x, y, x + 1, y + 1})
        .pixel(0, 0);
  }
  // The left edge of the outline, half-way down, and the word's middle.
  bool outline_shown() { return pixel(298, 165) == outline_color && pixel(330, 165) == wallpaper; }
};

HighlightMutationStatus status_of(const core::Result<OcrHighlightMutationResult>& result) {
  EXPECT_TRUE(result) << (result ? "" : result.error());
  return result ? result->status : HighlightMutationStatus::suppressed;
}

TEST(HighlightCommands, AShownHighlightOutlinesTheWordOnScreenUntilHiddenOrClosed) {
  HighlightDesk desk;
  const std::uint64_t first = begin_ocr_highlight_session();
  EXPECT_EQ(begin_ocr_highlight_session(), first + 1);
  const std::uint64_t s = begin_ocr_highlight_session();
  ASSERT_FALSE(desk.outline_shown());

  EXPECT_EQ(status_of(show_ocr_word_highlight(desk.host, desk.word(s, 3))),
            HighlightMutationStatus::applied);
  EXPECT_TRUE(desk.outline_shown());
  EXPECT_EQ(desk.pixel(296, 165), wallpaper) << "nothing outside the outline";
  EXPECT_EQ(desk.binds, 1);

  EXPECT_EQ(status_of(show_ocr_word_highlight(desk.host, desk.word(s, 2))),
            HighlightMutationStatus::stale_ignored);
  EXPECT_EQ(status_of(hide_ocr_word_highlight(desk.host, {s - 1, 9})),
            HighlightMutationStatus::stale_ignored);
  EXPECT_TRUE(desk.outline_shown()) << "stale requests leave it";

  EXPECT_EQ(status_of(hide_ocr_word_highlight(desk.host, {s, 3})),
            HighlightMutationStatus::applied);
  EXPECT_FALSE(desk.outline_shown());
  EXPECT_EQ(status_of(show_ocr_word_highlight(desk.host, desk.word(s, 4))),
            HighlightMutationStatus::applied);
  EXPECT_TRUE(desk.outline_shown());

  EXPECT_EQ(status_of(close_ocr_highlight_session(desk.host, {s, 4})),
            HighlightMutationStatus::applied);
  EXPECT_FALSE(desk.outline_shown());
  EXPECT_EQ(status_of(show_ocr_word_highlight(desk.host, desk.word(s, 9))),
            HighlightMutationStatus::stale_ignored)
      << "a closed session stays closed";
  EXPECT_EQ(status_of(close_ocr_highlight_session(desk.host, {s + 1000, 1})),
            HighlightMutationStatus::stale_ignored)
      << "an id never issued";

  const auto replacement = begin_ocr_highlight_replacement();
  ASSERT_TRUE(replacement);
  EXPECT_EQ(status_of(show_ocr_word_highlight(desk.host, desk.word(*replacement, 1))),
            HighlightMutationStatus::applied);
  EXPECT_TRUE(desk.outline_shown());

  // A request that cannot be drawn removes the highlight and says so.
  auto elsewhere = desk.word(*replacement, 2);
  elsewhere.fragments[0].display_id = "windows-monitor-gone";
  EXPECT_EQ(status_of(show_ocr_word_highlight(desk.host, elsewhere)),
            HighlightMutationStatus::unavailable);
  EXPECT_FALSE(desk.outline_shown());
}

TEST(HighlightCommands, BadFragmentsAreRefusedBeforeAnythingChanges) {
  HighlightDesk desk;
  const std::uint64_t s = begin_ocr_highlight_session();
  struct Case {
    const char* what;
    LogicalRect rect;
    std::string display;
    const char* error;
  };
  const Case cases[] = {
      {"width 0", {1, 1, 0, 1}, desk.display_id, "cursor text highlight fragment group is invalid"},
      {"blank display", {1, 1, 1, 1}, "  ", "cursor text highlight fragment group is invalid"},
      {"infinite union",
       {1e308, 1, 1e308, 1},
       desk.display_id,
       "cursor text highlight fragment union is invalid"},
  };
  for (const Case& c : cases) {
    auto request = desk.word(s, 1);
    request.fragments = {HighlightFragment{c.display, c.rect, std::nullopt}};
    const auto result = show_ocr_word_highlight(desk.host, request);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
  auto none = desk.word(s, 1);
  none.fragments.clear();
  EXPECT_FALSE(show_ocr_word_highlight(desk.host, none));

  const core::Json read = core::Json::parse(
      R"({"sessionId": 1, "generation": 2, "fragments": [{"displayId": "d", "globalLogical": {"x": 1, "y": 2, "width": 3, "height": 4}, "extra": 1}], "color": "#fff000"})");
  const auto refused = core::decode_json<OcrHighlightRequest>(read);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("unknown field `extra`"), std::string::npos)
      << refused.error().message;
  const auto defaulted = core::decode_json<OcrHighlightRequest>(core::Json::parse(
      R"({"sessionId": 1, "generation": 2, "fragments": [], "color": "#fff000", "other": 1})"));
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(defaulted->writing_layout, WritingLayout::horizontal);
  EXPECT_FALSE(core::decode_json<OcrHighlightRequest>(
      core::Json::parse(R"({"sessionId": 1, "generation": 2, "fragments": [], "color": null})")));
}

TEST(HighlightCommands, OwnCapturesLeaveTheOutlineOutAndMovingAwayTakesItAway) {
  HighlightDesk desk;
  const std::uint64_t s = begin_ocr_highlight_session();
  ASSERT_EQ(status_of(show_ocr_word_highlight(desk.host, desk.word(s, 1))),
            HighlightMutationStatus::applied);
  ASSERT_TRUE(desk.outline_shown());

  auto exclusion = ocr_cursor::prepare_ocr_highlight_for_own_capture();
  ASSERT_TRUE(exclusion);
  EXPECT_EQ(exclusion->outcome, 1u);
  EXPECT_EQ(desk.pixel(298, 165), wallpaper) << "the program's own capture";
  ocr_cursor::restore_ocr_highlight_capture_visibility();
  EXPECT_TRUE(desk.outline_shown());

  // A tremble on the word keeps it; leaving the word takes it away.
  (void)platform::set_cursor_pos(332, 166);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(desk.outline_shown());
  (void)platform::set_cursor_pos(600, 400);
  EXPECT_TRUE(test_support::eventually([&] { return !desk.outline_shown(); }));
}

TEST(HighlightCommands, APointerThatMovesOnWhileTheOutlineEasesInPlaceTakesItAway) {
  HighlightDesk desk;
  const std::uint64_t s = begin_ocr_highlight_session();
  ASSERT_EQ(status_of(show_ocr_word_highlight(desk.host, desk.word(s, 1))),
            HighlightMutationStatus::applied);
  ASSERT_TRUE(test_support::eventually([&] { return desk.outline_shown(); }));
  // The same word looked up again eases in place; the hand leaves at once.
  const std::uint64_t again = begin_ocr_highlight_session();
  ASSERT_EQ(status_of(show_ocr_word_highlight(desk.host, desk.word(again, 1))),
            HighlightMutationStatus::applied);
  (void)platform::set_cursor_pos(600, 400);
  EXPECT_TRUE(test_support::eventually([&] { return !desk.outline_shown(); }));
}

}  // namespace
}  // namespace velquist_lib::ocr_highlight
