// The retries of a window operation whose native window is not there yet,
// and which windows put away take the word highlight with them.
#include "src/window_behaviour/window_lifecycle_show.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "src/window_behaviour/word_highlight_close.h"
#include "tests/shell/harness.h"

namespace {

namespace cw = velquist_lib::commands::window;

constexpr std::string_view unavailable = "the underlying handle is not available";

struct RetryCase {
  std::string name;
  std::deque<core::Result<int>> answers;  // the last one repeats
  core::Result<int> expected;
  int attempts;
  int pauses;
};

TEST(WindowHandleRetry, OnlyAMissingHandleIsTriedAgain) {
  const std::string longer = "restore ocr window: " + std::string(unavailable) + " yet";
  const std::vector<RetryCase> cases{
      {"SucceedsAfterTwoMisses",
       {core::fail(std::string(unavailable)), core::fail(std::string(unavailable)), 7},
       7,
       3,
       2},
      {"NeverThereGivesUpAfterTen", {core::fail(longer)}, core::fail(longer), 10, 9},
      {"SimilarTextIsNotRetried",
       {core::fail("the underlying handle is unavailable")},
       core::fail("the underlying handle is unavailable"),
       1,
       0},
      {"AnotherFailureAfterAMissEndsAtOnce",
       {core::fail(std::string(unavailable)), core::fail("Window 'ocr' not found")},
       core::fail("Window 'ocr' not found"),
       2,
       1},
      {"FirstTry", {5}, 5, 1, 0}};
  for (const RetryCase& given : cases) {
    SCOPED_TRACE(given.name);
    std::deque<core::Result<int>> answers = given.answers;
    int attempts = 0;
    int pauses = 0;
    const std::function<core::Result<int>()> operation = [&] {
      ++attempts;
      core::Result<int> answer = answers.front();
      if (answers.size() > 1) answers.pop_front();
      return answer;
    };
    auto result =
        cw::retry_window_handle_operation<int>(operation, [&](std::chrono::milliseconds pause) {
          EXPECT_EQ(pause, std::chrono::milliseconds{25});
          ++pauses;
        });
    EXPECT_EQ(result, given.expected);
    EXPECT_EQ(attempts, given.attempts);
    EXPECT_EQ(pauses, given.pauses);
  }
}

TEST(WordHighlightClose, ThePanelTheCapsuleAndTheOcrWindowTakeTheHighlightAway) {
  int closes = 0;
  shell::Builder builder;
  builder.manage<cw::WordHighlightClose>([&closes] { ++closes; });
  shell::test::Harness harness(std::move(builder), {});
  const std::vector<std::pair<std::string_view, int>> cases{{"translation", 1},
                                                            {"capsule", 1},
                                                            {"ocr", 1},
                                                            {"main", 0},
                                                            {"region-translation-toolbar", 0}};
  for (const auto& [label, expected] : cases) {
    SCOPED_TRACE(label);
    closes = 0;
    cw::close_word_highlight_for(*harness.app, label);
    EXPECT_EQ(closes, expected);
  }
}

}  // namespace
