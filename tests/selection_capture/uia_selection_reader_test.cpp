#include "src/selection_capture/uia_selection_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/uia_model.h"
#include "tests/selection_capture/selection_test_support.h"

namespace velquist_lib::selection_capture {
namespace {

using platform::standin::AccessibleControl;
using testing::RecordingLog;

TEST(UiaSelectionRead, StepTableAgainstForeignWindows) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t start, end;
    AccessibleControl control;
    bool skip_interactive;
    std::vector<std::string> null_calls;  // pattern calls that answer nothing
    std::optional<std::string> expected_text;
    bool text_surface;
    std::vector<std::string> lines;  // in order, each found after the previous
  };
  const Case cases[] = {
      {"a list is refused when interactive controls are skipped",
       "",
       0,
       0,
       AccessibleControl::list,
       true,
       {},
       std::nullopt,
       false,
       {"[MTA/focused]: skipped interactive selection control ct=50008"}},
      {"a list read on has no text pattern",
       "",
       0,
       0,
       AccessibleControl::list,
       false,
       {},
       std::nullopt,
       false,
       {"no TextPattern/TextPattern2 ct=50008"}},
      {"an empty selection is a text surface",
       "hello world",
       3,
       3,
       AccessibleControl::edit,
       true,
       {},
       std::nullopt,
       true,
       {"ValuePattern OK (11 chars)", "TextPattern OK ct=50004", "GetSelection returned 1 ranges",
        "range text was empty"}},
      {"a whitespace selection is a text surface",
       "a \n\t b",
       1,
       5,
       AccessibleControl::document,
       true,
       {},
       std::nullopt,
       true,
       {"range text was empty"}},
      {"the selection is trimmed",
       "  hello\nthere",
       0,
       8,
       AccessibleControl::document,
       true,
       {},
       "hello",
       true,
       {"TextPattern OK ct=50030 name=\"\"", "\u2192 5 chars"}},
      {"TextPattern2 is read when TextPattern is missing",
       "The quick brown fox",
       10,
       15,
       AccessibleControl::document,
       true,
       {"UIA.TextPattern"},
       "brown",
       true,
       {"TextPattern2 OK ct=50030", "TextPattern OK ct=50030"}},
      {"a document without text patterns is a surface",
       "x",
       0,
       1,
       AccessibleControl::document,
       true,
       {"UIA.TextPattern", "UIA.TextPattern2"},
       std::nullopt,
       true,
       {"no TextPattern/TextPattern2 but text surface ct=50030"}},
      {"a button is no surface",
       "",
       0,
       0,
       AccessibleControl::button,
       true,
       {},
       std::nullopt,
       false,
       {"no TextPattern/TextPattern2 ct=50000"}},
  };
  core::ManualClock clock;
  for (const auto& c : cases) {
    platform::standin::DesktopScope scope(clock);
    auto app = testing::start_editor(scope.desktop(), c.text, c.start, c.end, c.control);
    ASSERT_FALSE(app.windows.empty()) << c.name;
    auto element = platform::standin::uia_model(scope.desktop()).element_for(app.windows[0], true);
    for (const auto& call : c.null_calls) scope->faults().null_next(call);
    RecordingLog log;
    auto result =
        read_uia_selection_text(*element, "MTA", "focused", c.skip_interactive, std::nullopt, log);
    EXPECT_EQ(result.text, c.expected_text) << c.name;
    EXPECT_EQ(result.text_surface, c.text_surface) << c.name;
    EXPECT_TRUE(result.candidates.empty()) << c.name;
    const auto lines = log.lines();
    std::size_t at = 0;
    for (const auto& wanted : c.lines) {
      while (at < lines.size() && lines[at].find(wanted) == std::string::npos) ++at;
      EXPECT_LT(at, lines.size()) << c.name << ": no line with " << wanted;
      ++at;
    }
    EXPECT_TRUE(log.lines_containing("[selection-capture-uia]").empty())
        << c.name << ": steps without an id";
    for (const auto& line : lines) {
      EXPECT_EQ(line.find("hello there"), std::string::npos)
          << "selected text never reaches the log";
    }
    testing::stop_app(scope.desktop(), app);
  }
}

TEST(UiaSelectionRead, DiagnosticIdBracketsEveryCallInOrder) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  auto app = testing::start_editor(scope.desktop(), "The quick brown fox", 10, 15);
  auto element = platform::standin::uia_model(scope.desktop()).element_for(app.windows[0], true);
  RecordingLog log;
  auto result = read_uia_selection_text(*element, "STA", "point-0", true, std::string("d-1"), log);
  ASSERT_EQ(result.text, "brown");
  const std::vector<std::string> stages{
      "current-control-type", "current-name",          "get-value-pattern",   "get-text-pattern",
      "get-selection",        "selection-range-count", "get-selection-range", "get-selection-text"};
  const auto steps = log.lines_containing("event=selection.capture.uia-call");
  ASSERT_EQ(steps.size(), stages.size() * 2);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    EXPECT_NE(steps[2 * i].find("diagnosticId=d-1 model=STA label=point-0 stage=" + stages[i] +
                                " phase=start"),
              std::string::npos)
        << steps[2 * i];
    EXPECT_NE(steps[2 * i + 1].find("stage=" + stages[i] + " phase=end durationMs="),
              std::string::npos);
  }
  testing::stop_app(scope.desktop(), app);
}

// The runtime id in an element's description: its first 12 values, or where
// reading the system's array stopped.
TEST(UiaElementDescription, TheRuntimeIdSaysWhereReadingItsArrayStopped) {
  using Read = platform::UiaRuntimeIdRead;
  struct Case {
    platform::UiaRuntimeId id;
    const char* text;
  };
  const Case cases[] = {
      {{Read::values, {42, 7, 3}, 0, 4}, "[42,7,3]"},
      {{Read::values, {}, 0, 4}, "[]"},
      {{Read::values, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 0, 4},
       "[1,2,3,4,5,6,7,8,9,10,11,12,...]"},
      {{Read::null_array, {}, 0, 4}, "null"},
      {{Read::bound_unreadable, {}, 0, 4}, "bound-err"},
      {{Read::wrong_element_size, {}, 3, 8}, "len=3,elemSize=8"},
      {{Read::data_inaccessible, {}, 0, 4}, "access-err"},
      {{Read::data_null, {}, 0, 4}, "data-null"},
  };
  for (const Case& c : cases) EXPECT_EQ(runtime_id_text(c.id), c.text);
}

TEST(UiaCapabilitySnapshots, MergeKeepsEightDistinctAndSanitisesStrings) {
  UiaSelectionReadResult result;
  std::vector<UiaCapabilitySnapshot> ten;
  for (int i = 0; i < 10; ++i) {
    UiaCapabilitySnapshot snapshot;
    snapshot.scope = "point-" + std::to_string(i);
    ten.push_back(snapshot);
  }
  result = merge_uia_capability_snapshots(std::move(result), ten);
  ASSERT_EQ(result.candidates.size(), 8u);
  EXPECT_EQ(result.candidates.back().scope, "point-7");
  UiaSelectionReadResult small;
  small = merge_uia_capability_snapshots(std::move(small), {ten[0], ten[0], ten[1]});
  EXPECT_EQ(small.candidates.size(), 2u)
      << "an equal snapshot is dropped, one differing in scope is kept";
  EXPECT_EQ(sanitize_snapshot_string(std::string(200, 'c')).size(), 128u);
  EXPECT_EQ(sanitize_snapshot_string("Edit\tBox\x7f"), "EditBox");
}

}  // namespace
}  // namespace velquist_lib::selection_capture
