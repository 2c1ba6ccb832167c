#include "src/commands/selection_resolve/selection_capture_job.h"

#include "src/commands/selection_resolve/selection_outcome_log.h"
#include "src/commands/selection_resolve/selection_preserving_finish.h"

namespace velquist_lib::commands::selection_resolve {

namespace {

namespace sc = velquist_lib::selection_capture;
namespace cb = velquist_lib::commands::clipboard;

// The stored checkpoint when it is of the current input epoch.
std::optional<sc::SelectionCheckpoint> current_checkpoint(const CheckpointSources& sources) {
  std::optional<sc::SelectionCheckpoint> checkpoint = sources.checkpoint ? sources.checkpoint() : std::nullopt;
  if (!checkpoint) return std::nullopt;
  const auto epoch = sources.current_epoch ? sources.current_epoch() : std::nullopt;
  if (!epoch || *epoch != checkpoint->evidence_ref.input_epoch) return std::nullopt;
  return checkpoint;
}

// A translate shortcut's checkpoint stands in for the live text only when
// it is of this target, in front, selection-bound and fresh.
bool usable_for_translate_shortcut(const SelectionResolveRequest& request, const CheckpointSources& sources,
                                   const core::Clock& clock) {
  SelectionResolveRequest as_snapshot = request;
  as_snapshot.use_case = SelectionUseCase::capsule_action;  // the selection-bound minimum
  const SnapshotAnswer answer = answer_from_checkpoint(as_snapshot, sources, clock);
  return request.target && request.target->pid && *request.target->pid != 0 && answer.decision == "hit";
}

ActiveCaptureResult run_live(const SelectionResolveRequest& request, std::optional<sc::SelectionCheckpoint> checkpoint,
                             const cb::CopyCaptureContext& live, const CheckpointSources& sources) {
  ActiveCaptureInput input;
  input.request = &request;
  input.exact = request.use_case == SelectionUseCase::capsule_action && checkpoint && !checkpoint->conflict &&
                request.evidence_ref && evidence_matches(*request.evidence_ref, checkpoint->evidence_ref);
  input.checkpoint = std::move(checkpoint);
  return capture_selection_active(input, live, sources);
}

}  // namespace

SelectionCaptureOutcome run_selection_capture(const SelectionResolveRequest& request, const std::string& diagnostic_id,
                                              const cb::CopyCaptureContext& live,
                                              const CheckpointSources& checkpoints) {
  SelectionResolveRequest task = request;
  task.diagnostic_id = diagnostic_id;
  const core::Clock& clock = *live.copy.clock;
  const auto started = clock.monotonic();
  std::string_view verdict = "none";
  ActiveCaptureResult active;
  const auto go_live = [&](std::optional<sc::SelectionCheckpoint> checkpoint, std::string_view word) {
    verdict = word;
    active = run_live(task, std::move(checkpoint), live, checkpoints);
    return active.outcome;
  };
  SelectionCaptureOutcome outcome = [&] {
    const CapturePolicy policy = capture_policy_of(request.use_case);
    if (policy == CapturePolicy::snapshot_only) {
      SnapshotAnswer answer = answer_from_checkpoint(request, checkpoints, clock);
      verdict = answer.decision;
      if (answer.decision != "none") return std::move(answer.outcome);
      // No checkpoint and no evidence named.
      SelectionCaptureOutcome nothing;
      nothing.status = request.use_case == SelectionUseCase::ordinary_text_shortcut ? SelectionCaptureStatus::empty
                                                                                    : SelectionCaptureStatus::unavailable;
      nothing.reason = request.use_case == SelectionUseCase::ordinary_text_shortcut
                           ? SelectionCaptureReason::no_selection
                           : SelectionCaptureReason::no_snapshot;
      return nothing;
    }
    std::optional<sc::SelectionCheckpoint> checkpoint = current_checkpoint(checkpoints);
    // A translate shortcut always captures live; its checkpoint may stand in.
    if (request.use_case == SelectionUseCase::selection_translate_shortcut) {
      if (checkpoint && !usable_for_translate_shortcut(request, checkpoints, clock)) checkpoint.reset();
      const bool passed = checkpoint.has_value();
      return go_live(std::move(checkpoint), passed ? "request-live-capture-checkpoint" : "request-live-capture");
    }
    const bool auto_without_reference =
        request.use_case == SelectionUseCase::selection_auto_translate && !request.evidence_ref;
    if (!checkpoint || auto_without_reference) {
      if (request.evidence_ref || auto_without_reference) {
        verdict = auto_without_reference ? "reference-required" : "reference-missing";
        SelectionCaptureOutcome missing;
        missing.status = SelectionCaptureStatus::unavailable;
        missing.reason = SelectionCaptureReason::evidence_mismatch;
        return missing;
      }
      return go_live(std::nullopt, "none");
    }
    SnapshotAnswer answer = answer_from_checkpoint(request, checkpoints, clock);
    const std::string_view decision = answer.decision;
    verdict = decision;
    // A checkpoint that answers, or one that refuses the request outright.
    if (decision == "hit" || decision == "reference-mismatch" || decision == "conflict" ||
        decision == "reference-required") {
      return std::move(answer.outcome);
    }
    if (decision == "target-mismatch" && request.evidence_ref) return std::move(answer.outcome);
    if (decision == "foreground-mismatch" && request.use_case != SelectionUseCase::capsule_action) {
      return std::move(answer.outcome);
    }
    // Stale, empty, of too little authority, of another target or behind
    // the capsule: the live capture answers, weighed against it.
    return go_live(std::move(checkpoint), decision);
  }();
  outcome.diagnostic_id = diagnostic_id;
  derive_stage_and_kind(outcome);
  log_selection_capture_outcome(
      request, outcome, verdict, active.active_attempted, active.live ? &*active.live : nullptr,
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - started));
  if (request.trigger == "keyboard") {
    (void)finish_selection_preserving(diagnostic_id, request.target,
                                      request.registered_shortcut_activation ? &*request.registered_shortcut_activation
                                                                             : nullptr,
                                      live.ctrl_c.keyboard);
  }
  return outcome;
}

}  // namespace velquist_lib::commands::selection_resolve
