/*
 * Checks when a stored selection checkpoint may answer a resolve request through
 * answer_from_checkpoint. CheckpointDesk supplies a desktop with an editor in front and a notes
 * window behind it, and builds checkpoints that match either one. The first test runs a table of
 * cases that each change the checkpoint, the request or both, and compares the decision, status
 * and reason. The second puts another window in front as the capsule and shows what named evidence
 * changes. The checkpoint, the input epoch and the capsule window reach the code through
 * callbacks, so no capture pipeline is needed.
 */
#include "src/commands/selection_resolve/snapshot_checkpoint_read.h"

#include <gtest/gtest.h>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/foreign_apps.h"

namespace velquist_lib::commands::selection_resolve {
namespace {

namespace ps = platform::standin;
namespace sc = velquist_lib::selection_capture;

constexpr std::int64_t now_ms = 1'700'000'000'000;
constexpr std::uint64_t epoch = 7;

// A foreign editor in front; the checkpoint the pipeline may have kept for it.
class CheckpointDesk {
 public:
  CheckpointDesk() {
    editor_ = start("C:\\Apps\\Editor\\editor.exe", true);
    // Notes starts in the background and the editor is then activated by hand, so the foreground
    // is settled before a case begins. The foreground-mismatch case depends on this.
    notes_ = start("C:\\Apps\\Notes\\notes.exe", false);
    (void)scope_->user_activate(editor_.windows.front());
  }
  // The apps are stopped while scope_ is still alive, since members are destroyed after this body
  // has run.
  ~CheckpointDesk() {
    (void)ps::foreign_apps(scope_.desktop()).stop(editor_.process_id);
    (void)ps::foreign_apps(scope_.desktop()).stop(notes_.process_id);
  }

  sc::SelectionTargetIdentity identity_of(const ps::StartedApp& app) const {
    return sc::SelectionTargetIdentity{static_cast<std::int64_t>(app.windows.front().value), app.process_id};
  }
  sc::SelectionTarget target_of(const ps::StartedApp& app) const {
    sc::SelectionTarget target;
    target.hwnd = static_cast<std::int64_t>(app.windows.front().value);
    target.pid = app.process_id;
    return target;
  }
  // "brown", selected in the editor `age_ms` ago.
  sc::SelectionCheckpoint checkpoint(const ps::StartedApp& app, std::uint64_t age_ms,
                                     sc::SelectionAuthority authority) const {
    sc::SelectionCheckpoint checkpoint;
    // The 3 is the selection generation. The first test writes the same epoch, 3 and 11 into its
    // matching request, so changing a number here means changing it there too.
    checkpoint.evidence_ref = sc::SelectionEvidenceRef{identity_of(app), epoch, 3, 11};
    checkpoint.target = target_of(app);
    sc::SelectionCheckpointCandidate candidate;
    candidate.text = "brown";
    candidate.capture_path = "passive-focused-uia";
    // The age becomes a time before now_ms, the value the clock starts at: an age of 1500 is a
    // capture 1500 ms before it. The checkpoint takes the same time, so the two never disagree.
    candidate.captured_at = static_cast<std::uint64_t>(now_ms) - age_ms;
    candidate.authority = authority;
    checkpoint.candidate = candidate;
    checkpoint.captured_at = candidate.captured_at;
    return checkpoint;
  }

  const ps::StartedApp& editor() const { return editor_; }
  const ps::StartedApp& notes() const { return notes_; }
  // Public because the tests pass it to answer_from_checkpoint, and declared ahead of scope_,
  // which is built on it.
  core::ManualClock clock{now_ms};

 private:
  ps::StartedApp start(std::string image_path, bool front) {
    ps::ForeignAppSpec app;
    app.process.image_path = std::move(image_path);
    ps::ForeignWindowSpec window;
    window.title = "Editor";
    window.text = "the quick brown fox";
    window.foreground = front;
    app.windows.push_back(window);
    auto started = ps::foreign_apps(scope_.desktop()).start(app);
    EXPECT_TRUE(started.has_value());
    return started.value_or(ps::StartedApp{});
  }

  ps::DesktopScope scope_{clock};
  ps::StartedApp editor_;
  ps::StartedApp notes_;
};

TEST(SnapshotCheckpointRead, TheCheckpointAnswersOnlyWhenItIsCurrentMatchingFreshAndStrongEnough) {
  enum class Stored { none, editor, editor_other_epoch, editor_conflict, editor_no_text, notes };
  enum class Ref { none, matching, other_generation };
  // The decision alone does not identify an outcome: "empty" stands both for a local command whose
  // authority is too weak and for a shortcut without text. Status and reason tell them apart.
  struct Case {
    const char* name;
    SelectionUseCase use_case;
    Stored stored;
    Ref ref;
    bool target_notes;
    std::uint64_t age_ms;
    sc::SelectionAuthority authority;
    std::optional<std::uint64_t> requested_at;
    SelectionCaptureStatus status;
    std::optional<SelectionCaptureReason> reason;
    std::string_view decision;
  };
  using U = SelectionUseCase;
  using R = SelectionCaptureReason;
  using S = SelectionCaptureStatus;
  constexpr auto target_bound = sc::SelectionAuthority::target_bound;
  constexpr auto selection_bound = sc::SelectionAuthority::selection_bound;
  // For diagnostic_probe the age limit is 1500 ms inclusive: 1500 is a hit and 1501 is stale.
  // Evidence named by the request lifts the limit, so 60 seconds still hit. With a request time
  // 5000 ms before the capture the difference would be negative; it counts as age 0 and does not
  // wrap round to a huge unsigned number.
  const Case cases[] = {
      {"nothing stored", U::passive_capsule_preview, Stored::none, Ref::none, false, 0, target_bound, {}, S::unavailable,
       R::no_snapshot, "none"},
      {"nothing stored but evidence named", U::passive_capsule_preview, Stored::none, Ref::matching, false, 0,
       target_bound, {}, S::unavailable, R::evidence_mismatch, "reference-missing"},
      {"a checkpoint of an earlier input epoch counts as none", U::passive_capsule_preview, Stored::editor_other_epoch,
       Ref::none, false, 0, target_bound, {}, S::unavailable, R::no_snapshot, "none"},
      {"local command without evidence", U::capsule_local_command, Stored::editor, Ref::none, false, 0,
       selection_bound, {}, S::unavailable, R::evidence_mismatch, "reference-required"},
      {"fresh preview", U::passive_capsule_preview, Stored::editor, Ref::none, false, 100, target_bound, {},
       S::resolved, std::nullopt, "hit"},
      {"age exactly the maximum is fresh", U::diagnostic_probe, Stored::editor, Ref::none, false, 1500, target_bound,
       {}, S::resolved, std::nullopt, "hit"},
      {"one millisecond older is stale", U::diagnostic_probe, Stored::editor, Ref::none, false, 1501, target_bound,
       {}, S::unavailable, R::stale_snapshot, "stale"},
      {"named evidence ignores the age", U::capsule_local_command, Stored::editor, Ref::matching, false, 60'000,
       selection_bound, {}, S::resolved, std::nullopt, "hit"},
      {"a capture newer than the request time gives age 0", U::diagnostic_probe, Stored::editor, Ref::none, false, 0,
       target_bound, static_cast<std::uint64_t>(now_ms) - 5000, S::resolved, std::nullopt, "hit"},
      {"other evidence named", U::capsule_local_command, Stored::editor, Ref::other_generation, false, 0,
       selection_bound, {}, S::unavailable, R::evidence_mismatch, "reference-mismatch"},
      {"conflicting candidates", U::passive_capsule_preview, Stored::editor_conflict, Ref::none, false, 0,
       target_bound, {}, S::unavailable, R::candidate_conflict, "conflict"},
      {"asked for another target", U::passive_capsule_preview, Stored::editor, Ref::none, true, 0, target_bound, {},
       S::unavailable, R::target_mismatch, "target-mismatch"},
      {"the checkpoint's window is not in front", U::ordinary_text_shortcut, Stored::notes, Ref::none, false, 0,
       target_bound, {}, S::unavailable, R::target_mismatch, "foreground-mismatch"},
      {"local command needs selection-bound authority", U::capsule_local_command, Stored::editor, Ref::matching,
       false, 0, target_bound, {}, S::unavailable, R::capture_failed, "empty"},
      {"ordinary shortcut without text is empty", U::ordinary_text_shortcut, Stored::editor_no_text, Ref::none, false,
       0, target_bound, {}, S::empty, R::no_selection, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new desk for each case, so a foreground or clock from one case cannot leak into the next.
    CheckpointDesk desk;
    std::optional<sc::SelectionCheckpoint> stored;
    if (c.stored != Stored::none) {
      stored = desk.checkpoint(c.stored == Stored::notes ? desk.notes() : desk.editor(), c.age_ms, c.authority);
      // The stored epoch becomes 6 while the sources report 7, so the checkpoint is treated as if
      // nothing were stored.
      if (c.stored == Stored::editor_other_epoch) stored->evidence_ref.input_epoch = epoch - 1;
      if (c.stored == Stored::editor_conflict) stored->conflict = true;
      if (c.stored == Stored::editor_no_text) stored->candidate.reset();
    }
    // The callbacks give the checkpoint, the current input epoch and the capsule's window. A null
    // window means that no capsule takes part, so the foreground is compared with the checkpoint's
    // window alone.
    CheckpointSources sources{[&] { return stored; }, [] { return std::optional<std::uint64_t>(epoch); },
                              [] { return platform::null_hwnd; }};
    SelectionResolveRequest request;
    request.use_case = c.use_case;
    request.requested_at = c.requested_at;
    if (c.ref != Ref::none) {
      request.evidence_ref = sc::SelectionEvidenceRef{desk.identity_of(desk.editor()), epoch, 3, 11};
      // One differing number is enough to refuse: window, process and epoch still agree, but
      // generation 4 is not the stored 3.
      if (c.ref == Ref::other_generation) request.evidence_ref->selection_generation = 4;
    }
    // The target is the notes window while the stored checkpoint belongs to the editor, which
    // gives target-mismatch whichever window is in front.
    if (c.target_notes) request.target = desk.target_of(desk.notes());
    const SnapshotAnswer answer = answer_from_checkpoint(request, sources, desk.clock);
    EXPECT_EQ(answer.decision, c.decision);
    EXPECT_EQ(answer.outcome.status, c.status);
    EXPECT_EQ(answer.outcome.reason, c.reason);
    if (c.status == S::resolved) {
      EXPECT_EQ(answer.outcome.text, "brown");
      EXPECT_EQ(answer.outcome.source, SelectionCaptureSource::snapshot);
      ASSERT_TRUE(answer.outcome.evidence_ref.has_value());
      EXPECT_EQ(answer.outcome.evidence_ref->selection_generation, 3u);
    } else {
      EXPECT_FALSE(answer.outcome.text.has_value()) << "no text leaves with a refusal";
    }
  }
}

// While the capsule has the foreground, the editor is no longer in front and cannot vouch for its
// own checkpoint. A request that names the stored evidence is still answered; one that names
// nothing is refused as a foreground mismatch.
TEST(SnapshotCheckpointRead, WithTheCapsuleInFrontOnlyNamedEvidenceProvesOwnership) {
  struct Case {
    const char* name;
    bool named;
    std::string_view decision;
  };
  const Case cases[] = {{"evidence named", true, "hit"}, {"nothing named", false, "foreground-mismatch"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckpointDesk desk;
    const auto stored = desk.checkpoint(desk.editor(), 0, sc::SelectionAuthority::selection_bound);
    // The notes window stands in for the capsule here.
    const platform::Hwnd capsule = desk.notes().windows.front();
    // This has to follow the desk's construction, which put the editor in front. It is asserted
    // because with the editor still there the unnamed case would no longer test the capsule.
    ASSERT_TRUE(platform::standin::current_desktop()->user_activate(capsule).has_value());
    CheckpointSources sources{[&] { return std::optional(stored); }, [] { return std::optional<std::uint64_t>(epoch); },
                              [&] { return capsule; }};
    SelectionResolveRequest request;
    request.use_case = SelectionUseCase::passive_capsule_preview;
    // The reference is copied from the stored checkpoint, so it matches by construction and the
    // foreground is the one thing in question.
    if (c.named) request.evidence_ref = stored.evidence_ref;
    EXPECT_EQ(answer_from_checkpoint(request, sources, desk.clock).decision, c.decision);
  }
}

}  // namespace
}  // namespace velquist_lib::commands::selection_resolve
