#include "src/selection_capture/point_uia_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/windowing.h"
#include "src/selection_capture/capture_stage.h"
#include "tests/selection_capture/selection_test_support.h"

namespace velquist_lib::selection_capture {
namespace {

using platform::standin::AccessibleControl;
using testing::RecordingLog;

platform::standin::StartedApp start_window(platform::standin::Desktop& desktop,
                                           AccessibleControl control, platform::Rect rect,
                                           std::string image) {
  platform::standin::ForeignAppSpec spec;
  spec.process.image_path = std::move(image);
  platform::standin::ForeignWindowSpec window;
  window.title = "Window";
  window.rect = rect;
  window.text = "The quick brown fox";
  window.selection_start = 10;
  window.selection_end = 15;
  window.control = control;
  window.edit_control = control == AccessibleControl::edit;
  if (control == AccessibleControl::list) {
    window.list_items = {"alpha", "beta"};
    window.selected_item = 1;
  }
  spec.windows.push_back(window);
  auto started = platform::standin::foreign_apps(desktop).start(spec);
  return started ? *started : platform::standin::StartedApp{};
}

struct PointProbeFixture {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope scope{clock};
  RecordingLog log;
  std::vector<platform::standin::StartedApp> apps;
  PointUiaProbe probe{PointUiaProbeOptions{
      .log = &log, .budget = point_probe_budget, .create_automation = {}, .spawn_worker = {}}};

  platform::Hwnd open(AccessibleControl control, platform::Rect rect,
                      std::string image = "C:\\Apps\\Notes.exe") {
    apps.push_back(start_window(scope.desktop(), control, rect, std::move(image)));
    return apps.back().windows.empty() ? platform::null_hwnd : apps.back().windows.front();
  }
  platform::Point inside(platform::Hwnd hwnd) const {
    auto info = const_cast<platform::standin::DesktopScope&>(scope).desktop().window_info(hwnd);
    return platform::Point{info->client_rect.left + 20, info->client_rect.top + 10};
  }
  platform::ProcessId pid_of(platform::Hwnd hwnd) const {
    platform::ProcessId pid = 0;
    (void)platform::get_window_thread_process_id(hwnd, &pid);
    return pid;
  }
  UiaSelectionReadResult probe_on_this_thread(const std::vector<platform::Point>& points,
                                              std::optional<platform::Hwnd> source,
                                              std::optional<platform::ProcessId> expected) {
    return probe_uia_point_surface(points, source, expected, UiaApartment::sta, log, {});
  }
  void wait_idle() {
    while (probe.busy()) std::this_thread::yield();
  }
  ~PointProbeFixture() {
    scope->faults().clear_all();
    wait_idle();  // abandoned workers end before the desktop goes
    for (const auto& app : apps) testing::stop_app(scope.desktop(), app);
  }
};

constexpr platform::Rect left_rect{100, 100, 500, 400};
constexpr platform::Rect right_rect{600, 100, 1000, 400};

TEST(PointUiaProbe, ReadsThePointsOfTheSourceWindowInOrder) {
  struct Case {
    const char* name;
    AccessibleControl first;  // the source window, on the left
    bool second_window;       // a document of another application on the right
    bool points_right_first;
    bool restricted;
    std::optional<std::string> text;
    bool surface;
    const char* line;  // a part of one probe line, or empty
  };
  const Case cases[] = {
      {"the source document under the point gives its selection", AccessibleControl::document,
       false, false, true, "brown", true, ""},
      {"a list under the point vetoes that point", AccessibleControl::list, false, false, true,
       std::nullopt, false,
       "UIA-point-surface [STA/point-0]: skipped interactive selection control ct=50008"},
      {"another application's window is skipped, the next point read", AccessibleControl::document,
       true, true, true, "brown", true, "UIA-point-surface [STA/point-0]: skipped root="},
      {"unrestricted, the other application's window is read", AccessibleControl::document, true,
       true, false, "brown", true, ""},
      {"a button has no text surface", AccessibleControl::button, false, false, true, std::nullopt,
       false, ""},
  };
  for (const auto& c : cases) {
    PointProbeFixture f;
    const platform::Hwnd source = f.open(c.first, left_rect);
    std::vector<platform::Point> points;
    if (c.second_window) {
      const platform::Hwnd other =
          f.open(AccessibleControl::document, right_rect, "C:\\Apps\\Other.exe");
      if (c.points_right_first) points.push_back(f.inside(other));
    }
    points.push_back(f.inside(source));
    auto result =
        f.probe_on_this_thread(points, c.restricted ? std::optional(source) : std::nullopt,
                               c.restricted ? std::optional(f.pid_of(source)) : std::nullopt);
    EXPECT_EQ(result.text, c.text) << c.name;
    EXPECT_EQ(result.text_surface, c.surface) << c.name;
    if (*c.line) {
      EXPECT_EQ(f.log.lines_containing(c.line).size(), 1u) << c.name;
    }
  }
}

TEST(PointUiaProbe, AChangedSourceIdentityTouchesNoAutomation) {
  PointProbeFixture f;
  const platform::Hwnd source = f.open(AccessibleControl::document, left_rect);
  bool created = false;
  auto result = probe_uia_point_surface({f.inside(source)}, source, f.pid_of(source) + 1,
                                        UiaApartment::mta, f.log, [&] {
                                          created = true;
                                          return platform::create_uia_automation();
                                        });
  EXPECT_FALSE(result.usable());
  EXPECT_FALSE(created);
  EXPECT_EQ(
      f.log.lines_containing("UIA-point-surface [MTA]: source root identity changed hwnd=").size(),
      1u);
  // An expected pid of 0 disables the check.
  EXPECT_EQ(f.probe_on_this_thread({f.inside(source)}, source, 0u).text, "brown");
}

TEST(PointUiaProbe, NoPointsGiveTheEmptyResult) {
  PointProbeFixture f;
  auto result = f.probe_on_this_thread({}, std::nullopt, std::nullopt);
  EXPECT_FALSE(result.usable());
  EXPECT_TRUE(result.candidates.empty());
}

TEST(PointUiaProbe, DiagnosticsKeepOneRepresentativePerPointAndTheWinner) {
  PointProbeFixture f;
  const platform::Hwnd button = f.open(AccessibleControl::button, left_rect);
  const platform::Hwnd editor =
      f.open(AccessibleControl::document, right_rect, "C:\\Apps\\Other.exe");
  auto result =
      f.probe_on_this_thread({f.inside(button), f.inside(editor)}, std::nullopt, std::nullopt);
  ASSERT_EQ(result.text, "brown");
  std::vector<std::string> scopes;
  for (const auto& candidate : result.candidates) scopes.push_back(candidate.scope);
  EXPECT_EQ(scopes, (std::vector<std::string>{"point-0", "point-1"}));

  f.log.debug = false;
  auto quiet =
      f.probe_on_this_thread({f.inside(button), f.inside(editor)}, std::nullopt, std::nullopt);
  EXPECT_EQ(quiet.text, "brown");
  EXPECT_TRUE(quiet.candidates.empty()) << "no snapshots without diagnostics";
}

std::vector<std::string> attempt_texts(const PointProbeReport& report) {
  std::vector<std::string> out;
  for (const auto& attempt : report.attempts) {
    out.push_back(attempt.apartment + ":" + std::string(point_probe_outcome_text(attempt.outcome)));
  }
  return out;
}

TEST(PointUiaProbeRun, AttemptsRunSTAThenMTAAndEndAtTheFirstHit) {
  struct Case {
    const char* name;
    AccessibleControl control;
    std::vector<std::string> attempts;
    PointProbeOutcome outcome;
  };
  const Case cases[] = {
      {"a miss is tried in both apartments",
       AccessibleControl::button,
       {"STA:miss", "MTA:miss"},
       PointProbeOutcome::miss},
      {"a hit ends the run in STA",
       AccessibleControl::document,
       {"STA:text"},
       PointProbeOutcome::text},
  };
  for (const auto& c : cases) {
    PointProbeFixture f;
    const platform::Hwnd source = f.open(c.control, left_rect);
    auto run = f.probe.run_point_surface_probe({f.inside(source)}, source, f.pid_of(source));
    EXPECT_EQ(attempt_texts(run.report), c.attempts) << c.name;
    EXPECT_EQ(run.report.outcome, c.outcome) << c.name;
    f.wait_idle();
  }
}

TEST(PointUiaProbeRun, AHungWorkerTimesOutAndKeepsTheProbeBusyUntilItEnds) {
  PointProbeFixture f;
  const platform::Hwnd source = f.open(AccessibleControl::document, left_rect);
  f.scope->faults().block("UIA.ElementFromPoint");
  auto first = f.probe.run_point_surface_probe({f.inside(source)}, source, f.pid_of(source));
  EXPECT_EQ(attempt_texts(first.report), (std::vector<std::string>{"STA:timeout"}));
  EXPECT_EQ(first.report.outcome, PointProbeOutcome::timeout);
  EXPECT_FALSE(first.read.usable());
  EXPECT_TRUE(f.probe.busy());

  auto second = f.probe.run_point_surface_probe({f.inside(source)}, source, f.pid_of(source));
  EXPECT_EQ(second.report.outcome, PointProbeOutcome::busy);
  EXPECT_TRUE(second.report.attempts.empty());

  f.scope->faults().release("UIA.ElementFromPoint");
  f.scope->faults().clear("UIA.ElementFromPoint");
  f.wait_idle();
  EXPECT_EQ(f.probe.run_point_surface_probe({f.inside(source)}, source, f.pid_of(source)).read.text,
            "brown");
}

TEST(PointUiaProbeRun, WorkerFailuresBecomeAttemptsWithTheirCause) {
  PointProbeFixture f;
  const platform::Hwnd source = f.open(AccessibleControl::document, left_rect);
  PointUiaProbe no_threads{PointUiaProbeOptions{
      .log = &f.log,
      .budget = point_probe_budget,
      .create_automation = {},
      .spawn_worker = [](std::function<void()>) -> core::Result<void, core::OsError> {
        return std::unexpected(core::OsError{11, "Resource temporarily unavailable"});
      }}};
  auto refused = no_threads.run_point_surface_probe({f.inside(source)}, source, std::nullopt);
  ASSERT_EQ(refused.report.attempts.size(), 1u);
  EXPECT_EQ(refused.report.outcome, PointProbeOutcome::spawn_failure);
  ASSERT_TRUE(refused.report.attempts[0].cause);
  EXPECT_EQ(refused.report.attempts[0].cause->os_code, 11);
  EXPECT_NE(refused.report.attempts[0].cause->message.find("Resource temporarily unavailable"),
            std::string::npos);
  EXPECT_FALSE(no_threads.busy()) << "a dropped job lets go of the busy flag";

  PointUiaProbe faulting{PointUiaProbeOptions{
      .log = &f.log,
      .budget = point_probe_budget,
      .create_automation =
          []() -> platform::HResultResult<std::shared_ptr<platform::UiaAutomation>> {
        throw std::runtime_error("automation exploded");
      },
      .spawn_worker = {}}};
  auto panicked = faulting.run_point_surface_probe({f.inside(source)}, source, std::nullopt);
  EXPECT_EQ(attempt_texts(panicked.report), (std::vector<std::string>{"STA:panic", "MTA:panic"}));
  ASSERT_TRUE(panicked.report.attempts[0].cause);
  EXPECT_EQ(panicked.report.attempts[0].cause->kind, "panic::String");
  EXPECT_EQ(panicked.report.attempts[0].cause->message, "automation exploded");
  while (faulting.busy()) std::this_thread::yield();
}

TEST(PointProbeTerminalRecord, KeysAreSortedAndAbsentCausesLeftOut) {
  PointProbeReport report;
  report.attempts = {PointProbeAttempt{"STA", PointProbeOutcome::panic,
                                       PointProbeCause{"panic::String", "boom", std::nullopt}},
                     PointProbeAttempt{"MTA", PointProbeOutcome::miss, std::nullopt},
                     PointProbeAttempt{"STA", PointProbeOutcome::spawn_failure,
                                       PointProbeCause{"thread-spawn-failed", "no", -5}}};
  report.elapsed_ms = 12;
  report.outcome = PointProbeOutcome::miss;
  SelectionSessionData session;
  session.session_id = 7;
  session.source_hwnd = -2;
  session.source_pid = 88;
  EXPECT_EQ(
      core::write_json(point_probe_terminal_record("capsule-1-3", 2, 9, &session, report)),
      R"({"diagnosticId":"capsule-1-3","inputEpoch":2,"inputSequence":9,"operation":"selection-point-probe",)"
      R"("probe":{"attempts":[{"apartment":"STA","cause":{"kind":"panic::String","message":"boom"},"outcome":"panic"},)"
      R"({"apartment":"MTA","outcome":"miss"},)"
      R"({"apartment":"STA","cause":{"kind":"thread-spawn-failed","message":"no","osCode":-5},"outcome":"spawn-failure"}],)"
      R"("elapsedMs":12,"outcome":"miss"},"selection":{"sessionId":7,"sourceHwnd":-2,"sourcePid":88},)"
      R"("stage":"point-probe-complete"})");
  EXPECT_EQ(core::write_json(point_probe_terminal_record("d", 1, 1, nullptr, report)["selection"]),
            "null");
}

TEST(PointProbeTerminalRecord, TheOutcomeChoosesTheLogKind) {
  using runtime_logging::SemanticLogKind;
  struct Case {
    PointProbeOutcome outcome;
    SemanticLogKind kind;
    const char* path_name;
  };
  const Case cases[] = {
      {PointProbeOutcome::text, SemanticLogKind::step, "Text"},
      {PointProbeOutcome::text_surface, SemanticLogKind::step, "TextSurface"},
      {PointProbeOutcome::miss, SemanticLogKind::step, "Miss"},
      {PointProbeOutcome::timeout, SemanticLogKind::unavailable, "Timeout"},
      {PointProbeOutcome::busy, SemanticLogKind::unavailable, "Busy"},
      {PointProbeOutcome::spawn_failure, SemanticLogKind::terminal_failure, "SpawnFailure"},
      {PointProbeOutcome::panic, SemanticLogKind::terminal_failure, "Panic"},
      {PointProbeOutcome::worker_disconnected, SemanticLogKind::terminal_failure,
       "WorkerDisconnected"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(point_probe_outcome_log_kind(c.outcome), c.kind) << c.path_name;
    EXPECT_EQ(point_probe_outcome_path_name(c.outcome), c.path_name);
  }
}

TEST(SanitizeProbeMessage, RedactsThenCutsTo512Characters) {
  const std::string long_text(3000, 'x');
  EXPECT_EQ(sanitize_probe_message(long_text), std::string(512, 'x'));
  EXPECT_EQ(sanitize_probe_message("failed at\nline"), "failed at line");
}

TEST(CaptureStageSession, AFruitlessDragSessionNamesEveryStepInItsPath) {
  PointProbeFixture f;
  const platform::Hwnd source = f.open(AccessibleControl::button, left_rect);
  FocusedUiaProbe focused{FocusedUiaProbeOptions{.clock = &f.clock,
                                                 .log = &f.log,
                                                 .budget = focused_read_budget,
                                                 .create_automation = {},
                                                 .spawn_worker = {}}};
  f.clock.advance_on_wait();
  CaptureStage stage{focused, &f.probe, f.log, f.clock};
  SelectionSessionData session;
  session.session_id = 4;
  session.kind = SessionKind::drag_select;
  const platform::Point at = f.inside(source);
  session.cursor = session.release = SelectionCursor{at.x, at.y};
  session.anchor = SelectionCursor{at.x + 5, at.y};
  session.source_hwnd = static_cast<std::int64_t>(source.value);
  session.source_pid = f.pid_of(source);
  session.pending_proof = true;
  std::string path;
  auto result = stage.capture_session_selection(PipelineTrigger{session, 1, 1}, path);
  while (focused.busy()) std::this_thread::yield();
  EXPECT_FALSE(result.text);
  EXPECT_FALSE(result.capture_path);
  ASSERT_TRUE(result.point_probe);
  EXPECT_EQ(attempt_texts(*result.point_probe), (std::vector<std::string>{"STA:miss", "MTA:miss"}));
  const std::string arrow = "\u2192";
  EXPECT_TRUE(path.starts_with("UIA-focused-selection(\u2717")) << path;
  EXPECT_NE(path.find("ms)" + arrow + "prefetch-empty(0ms)" + arrow + "UIA-point-surface(Miss,"),
            std::string::npos)
      << path;
}

}  // namespace
}  // namespace velquist_lib::selection_capture
