#include "src/selection_capture/capture_transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquist_lib::selection_capture {
namespace {

// What one stage of a case answers.
struct Answer {
  std::string_view name;
  bool ends = false;
  std::string_view outcome;
  std::string_view stage;  // empty: the runner names the ending stage
};

struct CaptureTransactionCase {
  std::string_view name;
  std::vector<Answer> stages;
  std::vector<std::string_view> ran;
  std::string_view end_stage;  // empty: every stage let the next one run
  bool line = false;
};

TEST(CaptureTransaction, RunsStagesInOrderUntilOneEndsAndWritesThatEndOnce) {
  const Answer a{"a", false, "", ""};
  const Answer b{"b", false, "", ""};
  const Answer c_continues{"c", false, "", ""};
  const CaptureTransactionCase cases[] = {
      {"every stage continues", {a, b, c_continues}, {"a", "b", "c"}, "", false},
      {"the first stage ends", {{"a", true, "skipped", ""}, b}, {"a"}, "a", true},
      {"a middle stage ends",
       {a, {"b", true, "rejected", ""}, {"c", true, "failed", ""}},
       {"a", "b"},
       "b",
       true},
      {"the last stage ends", {a, b, {"c", true, "forwarded", ""}}, {"a", "b", "c"}, "c", true},
      {"an end without an outcome writes nothing", {{"a", true, "", ""}, b}, {"a"}, "a", false},
      {"a stage may name the stage it ends in",
       {{"a", true, "skipped", "a-before-send"}},
       {"a"},
       "a-before-send",
       true},
      {"no stages", {}, {}, "", false},
  };
  for (const CaptureTransactionCase& c : cases) {
    std::vector<std::string_view> ran;
    std::vector<TransactionStage> stages;
    for (const Answer& answer : c.stages) {
      stages.push_back(
          TransactionStage{answer.name, [&ran, answer]() -> StageVerdict {
                             ran.push_back(answer.name);
                             if (!answer.ends) return next_stage;
                             return StageEnd{answer.stage, answer.outcome, "why", " extra=1"};
                           }});
    }
    std::vector<std::string> lines;
    const std::optional<StageEnd> end =
        run_capture_transaction(stages, [&lines](const StageEnd& written) {
          lines.push_back(std::string(written.stage) + " " + std::string(written.outcome) + " " +
                          std::string(written.reason) + written.detail);
        });

    EXPECT_EQ(ran, c.ran) << c.name;
    if (c.end_stage.empty()) {
      EXPECT_FALSE(end.has_value()) << c.name;
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(end.has_value()) << c.name;
    EXPECT_EQ(end->stage, c.end_stage) << c.name;
    EXPECT_EQ(end->reason, "why") << c.name;
    if (c.line) {
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_EQ(lines[0],
                std::string(c.end_stage) + " " + std::string(end->outcome) + " why extra=1")
          << c.name;
    } else {
      EXPECT_TRUE(lines.empty()) << c.name;
    }
  }
}

TEST(CaptureTransaction, AnEndWithoutAWriterIsStillReturned) {
  const TransactionStage stages[] = {{"only", [] {
                                        return StageVerdict{StageEnd{{}, "skipped", "why", {}}};
                                      }}};
  const std::optional<StageEnd> end = run_capture_transaction(stages, nullptr);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->stage, "only");
}

}  // namespace
}  // namespace velquist_lib::selection_capture
