#include "src/selection_capture/focused_uia_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "src/core/clock.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/uia_model.h"
#include "tests/selection_capture/selection_test_support.h"

namespace velquist_lib::selection_capture {
namespace {

using platform::standin::AccessibleControl;
using testing::RecordingLog;

struct FocusedProbeFixture {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope scope{clock};
  RecordingLog log;
  FocusedUiaProbe probe{FocusedUiaProbeOptions{.clock = &clock,
                                               .log = &log,
                                               .budget = focused_read_budget,
                                               .create_automation = {},
                                               .spawn_worker = {}}};
  // A pause lets the last read's worker end, as a real one would.
  FocusedProbeFixture() {
    clock.advance_on_wait([this](std::chrono::nanoseconds) { settle_workers(); });
  }
  void settle_workers() {
    while (probe.busy()) std::this_thread::yield();
  }
  void pause(std::chrono::milliseconds by) {
    clock.advance(by);
    settle_workers();
  }
  ~FocusedProbeFixture() {
    scope->faults().clear_all();
    while (probe.busy())
      std::this_thread::yield();  // abandoned workers end before the desktop goes
    testing::stop_app(scope.desktop(), app);
  }
  platform::standin::StartedApp app;
};

TEST(FocusedUiaProbe, AttemptsFollowTheApartmentOrder) {
  struct Case {
    const char* name;
    AccessibleControl control;
    bool skip_interactive;
    std::optional<std::string> text;
    bool surface;
    bool sta_attempt;
  };
  const Case cases[] = {
      {"an MTA hit returns at once", AccessibleControl::document, true, "brown", true, false},
      {"an MTA surface without text returns at once", AccessibleControl::button, false,
       std::nullopt, false, true},
      {"a focused list is never read", AccessibleControl::list, true, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    FocusedProbeFixture f;
    f.app = testing::start_editor(f.scope.desktop(), "The quick brown fox", 10, 15, c.control);
    ASSERT_FALSE(f.app.windows.empty());
    auto result = f.probe.capture_selection_via_uia(c.skip_interactive, std::nullopt);
    EXPECT_EQ(result.text, c.text) << c.name;
    EXPECT_EQ(result.text_surface, c.surface) << c.name;
    EXPECT_EQ(f.log.lines_containing("UIA read: MTA failed, retrying on STA thread").size(),
              c.sta_attempt ? 1u : 0u)
        << c.name;
    EXPECT_EQ(f.log.lines_containing("[STA").empty(), !c.sta_attempt) << c.name;
    if (!c.text) {
      EXPECT_TRUE(result.candidates.empty()) << c.name;
    }
  }
}

TEST(FocusedUiaProbe, HungWorkerTimesOutAndKeepsTheProbeBusyUntilItEnds) {
  FocusedProbeFixture f;
  f.app = testing::start_editor(f.scope.desktop(), "The quick brown fox", 10, 15);
  f.scope->faults().block("UIA.GetFocusedElement");
  auto first = f.probe.capture_selection_via_uia(true, std::nullopt);
  EXPECT_FALSE(first.usable());
  const auto timeouts = f.log.lines_containing("outcome=timeout");
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_NE(timeouts[0].find("diagnosticId=none model=MTA outcome=timeout timeoutMs="),
            std::string::npos);
  EXPECT_TRUE(f.log.lines_containing("retrying on STA").empty())
      << "no STA attempt after a time-out";
  EXPECT_TRUE(f.probe.busy());

  auto second = f.probe.capture_selection_via_uia(true, std::string("d-2"));
  EXPECT_FALSE(second.usable());
  EXPECT_EQ(f.log.lines_containing("diagnosticId=d-2 outcome=busy").size(), 1u);

  f.scope->faults().release("UIA.GetFocusedElement");
  f.scope->faults().clear("UIA.GetFocusedElement");
  while (f.probe.busy()) std::this_thread::yield();
  auto third = f.probe.capture_selection_via_uia(true, std::nullopt);
  EXPECT_EQ(third.text, "brown");
}

TEST(FocusedUiaProbe, ElementSnapshotsAreThrottledToOnePerSecond) {
  FocusedProbeFixture f;
  f.app = testing::start_editor(f.scope.desktop(), "The quick brown fox", 10, 15);
  for (int at_ms : {0, 400, 900, 1100}) {
    f.clock.set_unix_ms(1'700'000'000'000 + at_ms);
    (void)f.probe.capture_selection_via_uia(true, std::nullopt);
    f.pause(std::chrono::milliseconds(0));
  }
  const auto snapshots = f.log.lines_containing("[selection-uia-diagnostic] focused");
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_NE(snapshots[0].find("model=MTA suppressed=0 ct=50030"), std::string::npos)
      << snapshots[0];
  EXPECT_NE(snapshots[1].find("suppressed=2"), std::string::npos) << snapshots[1];
}

TEST(FocusedUiaProbe, DoubleClickRetryLogsEachAttemptInOrder) {
  FocusedProbeFixture f;
  f.app = testing::start_editor(f.scope.desktop(), "The quick brown fox", 10, 15);
  // Two reads of two attempts each miss; the third read hits.
  f.scope->faults().fail_next("UIA.GetFocusedElement", 0x80040201u, 4);
  auto text = f.probe.retry_double_click_uia_capture(std::nullopt, 12);
  EXPECT_EQ(text, "brown");
  const auto lines = f.log.lines_containing("step=uia-double-click-retry");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("attempt=2 delayMs=40 doubleClickAgeMs=Some(12)"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("attempt=2 result=empty"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("attempt=3 delayMs=50"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("attempt=3 result=hit"), std::string::npos);
  EXPECT_NE(lines[3].find("textLen=5"), std::string::npos);
}

}  // namespace
}  // namespace velquist_lib::selection_capture
