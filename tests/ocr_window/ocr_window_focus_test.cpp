#include "src/ocr_window/ocr_window_focus.h"

#include <gtest/gtest.h>

namespace velquist_lib::ocr_window {
namespace {

struct FocusCase {
  std::string name;
  bool pinned;
  bool auto_hide;
  OcrFocusChange change;
  std::optional<std::uint64_t> task;  // from a counter at 5
  std::uint64_t counter_after;
};

TEST(OcrWindowFocus, ABlurSchedulesAHideOnlyWhenUnpinnedWithAutoHide) {
  const std::vector<FocusCase> cases{
      {"GainRaisesTheGeneration", false, true, OcrFocusChange::gained, std::nullopt, 6},
      {"BlurHides", false, true, OcrFocusChange::lost, 6, 6},
      {"PinnedStays", true, true, OcrFocusChange::lost, std::nullopt, 5},
      {"AutoHideOffStays", false, false, OcrFocusChange::lost, std::nullopt, 5},
      {"PinnedGainStillCounts", true, false, OcrFocusChange::gained, std::nullopt, 6}};
  for (const FocusCase& given : cases) {
    SCOPED_TRACE(given.name);
    std::atomic<bool> pinned{given.pinned};
    std::atomic<bool> auto_hide{given.auto_hide};
    std::atomic<std::uint64_t> version{5};
    EXPECT_EQ(on_ocr_window_focus_change(OcrFocusFlags{pinned, auto_hide, version}, given.change),
              given.task);
    EXPECT_EQ(version.load(), given.counter_after);
  }
}

struct DueCase {
  std::string name;
  std::uint64_t task;
  std::uint64_t current;
  bool focused;
  bool minimized;
  bool due;
};

TEST(OcrWindowBlurHide, HidesOnlyAnUnchangedUnfocusedShownWindow) {
  const std::vector<DueCase> cases{{"Unchanged", 6, 6, false, false, true},
                                   {"RegainedOrPinnedSince", 6, 7, false, false, false},
                                   {"FocusedAgain", 6, 6, true, false, false},
                                   {"Minimized", 6, 6, false, true, false}};
  for (const DueCase& given : cases) {
    SCOPED_TRACE(given.name);
    EXPECT_EQ(blur_auto_hide_is_due(given.task, given.current, given.focused, given.minimized),
              given.due);
  }
}

// Lost, gained, lost within the delay: only the last blur's task can hide.
TEST(OcrWindowBlurHide, OnlyTheLastBlurOfARunCanHide) {
  std::atomic<bool> pinned{false};
  std::atomic<bool> auto_hide{true};
  std::atomic<std::uint64_t> version{0};
  const OcrFocusFlags flags{pinned, auto_hide, version};
  const auto first = on_ocr_window_focus_change(flags, OcrFocusChange::lost);
  (void)on_ocr_window_focus_change(flags, OcrFocusChange::gained);
  const auto last = on_ocr_window_focus_change(flags, OcrFocusChange::lost);
  ASSERT_TRUE(first && last);
  EXPECT_FALSE(blur_auto_hide_is_due(*first, version.load(), false, false));
  EXPECT_TRUE(blur_auto_hide_is_due(*last, version.load(), false, false));
}

}  // namespace
}  // namespace velquist_lib::ocr_window
