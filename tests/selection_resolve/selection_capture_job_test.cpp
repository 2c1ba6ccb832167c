#include "src/selection_resolve/selection_capture_job.h"

#include <gtest/gtest.h>

#include "tests/copy_capture/foreign_editor_fixture.h"

namespace velquist_lib::commands::selection_resolve {
namespace {

namespace cb = velquist_lib::commands::clipboard;
namespace sc = velquist_lib::selection_capture;
using cb::testing::CopyFixture;

constexpr std::uint64_t job_epoch = 1;

sc::SelectionTarget job_editor_target(const CopyFixture& fixture) {
  sc::SelectionTarget target;
  target.hwnd = static_cast<std::int64_t>(fixture.editor().windows[0].value);
  target.pid = fixture.editor().process_id;
  return target;
}

// The trigger the pipeline noted last reaches the live capture only while it
// is of this input epoch, fresh and of the request's own target: a double
// click's context makes the capture read through the double-click retry.
TEST(SelectionCaptureJob,
     TheRecentTriggerContextReachesTheLiveCaptureOnlyWhenCurrentFreshAndOfTheTarget) {
  enum class Target { same, other_window, other_process, none };
  struct Case {
    const char* name;
    std::uint64_t context_epoch;
    std::uint64_t age_ms;
    Target target;
    bool retried;
  };
  const Case cases[] = {
      {"a fresh double click on the target", job_epoch, 200, Target::same, true},
      {"exactly the maximum age is still fresh", job_epoch, 1500, Target::same, true},
      {"older than the maximum age", job_epoch, 1501, Target::same, false},
      {"of an earlier input epoch", job_epoch - 1, 200, Target::same, false},
      {"on another window of the process", job_epoch, 200, Target::other_window, false},
      {"in another process", job_epoch, 200, Target::other_process, false},
      {"without a target", job_epoch, 200, Target::none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyFixture fixture(platform::standin::CopyBehaviour{});
    const std::uint64_t now = static_cast<std::uint64_t>(fixture.recorded().clock.unix_ms());
    sc::RecentTriggerContext recent;
    recent.input_epoch = c.context_epoch;
    recent.trigger = "double-click";
    recent.recorded_at_ms = now - c.age_ms;
    recent.target = job_editor_target(fixture);
    if (c.target == Target::other_window) *recent.target->hwnd += 1;
    if (c.target == Target::other_process) *recent.target->pid += 1;
    if (c.target == Target::none) recent.target.reset();

    bool retried = false;
    std::optional<std::uint64_t> retried_age;
    cb::CopyCaptureContext live;
    live.copy = fixture.context(false);
    live.ctrl_c = fixture.ctrl_c_context();
    live.probe_focused_uia = [] { return std::optional<std::string>("brown"); };
    live.retry_double_click_uia = [&](std::optional<std::uint64_t> age) {
      retried = true;
      retried_age = age;
      return std::optional<std::string>("brown");
    };
    CheckpointSources sources;
    sources.checkpoint = [] { return std::optional<sc::SelectionCheckpoint>(); };
    sources.current_epoch = [] { return std::optional<std::uint64_t>(job_epoch); };
    sources.recent_context = [&] { return std::optional(recent); };

    SelectionResolveRequest request;
    request.use_case =
        SelectionUseCase::workflow_default_selection;  // UI Automation only, nothing injected
    request.target = job_editor_target(fixture);
    request.requested_at = now;
    const SelectionCaptureOutcome outcome = run_selection_capture(request, "op-job", live, sources);
    EXPECT_EQ(outcome.status, SelectionCaptureStatus::resolved);
    EXPECT_EQ(outcome.text, "brown");
    EXPECT_EQ(retried, c.retried);
    if (c.retried) {
      EXPECT_EQ(retried_age, c.age_ms);
    }
  }
}

}  // namespace
}  // namespace velquist_lib::commands::selection_resolve
