#include "src/commands/selection_resolve/snapshot_checkpoint_read.h"

#include <algorithm>

#include "src/platform/windowing.h"

namespace velquist_lib::commands::selection_resolve {

namespace {

namespace sc = velquist_lib::selection_capture;

struct ForegroundObservation {
  platform::Hwnd root;
  platform::ProcessId pid = 0;
  bool window_known = false;
  bool capsule_in_front = false;
};

ForegroundObservation observe_foreground(const CheckpointSources& sources) {
  ForegroundObservation seen;
  const platform::Hwnd foreground = platform::get_foreground_window();
  if (!foreground) return seen;
  seen.root = platform::get_ancestor(foreground, platform::ga::root);
  if (!seen.root) seen.root = foreground;
  (void)platform::get_window_thread_process_id(seen.root, &seen.pid);
  seen.window_known = true;
  const platform::Hwnd capsule = sources.capsule ? sources.capsule() : platform::null_hwnd;
  seen.capsule_in_front = capsule && capsule == seen.root;
  return seen;
}

sc::SelectionAuthority minimum_authority(SelectionUseCase use_case) {
  return use_case == SelectionUseCase::capsule_local_command || use_case == SelectionUseCase::capsule_action
             ? sc::SelectionAuthority::selection_bound
             : sc::SelectionAuthority::target_bound;
}

// The request's target against the checkpoint's identity: same non-zero
// pid, and the same hwnd presence and value.
bool target_matches(const sc::SelectionTarget& wanted, const std::optional<sc::SelectionTargetIdentity>& identity) {
  if (!wanted.pid || *wanted.pid == 0 || !identity || identity->pid != *wanted.pid) return false;
  const std::int64_t wanted_hwnd = wanted.hwnd.value_or(0);
  if (identity->hwnd) return wanted_hwnd != 0 && wanted_hwnd == *identity->hwnd;
  return wanted_hwnd == 0;
}

bool owned_by_foreground(const SelectionResolveRequest& request, const sc::SelectionEvidenceRef& identity,
                         const ForegroundObservation& front) {
  if (front.capsule_in_front) return request.evidence_ref && evidence_matches(*request.evidence_ref, identity);
  if (!identity.target || !front.window_known || front.pid == 0 || front.pid != identity.target->pid) return false;
  return identity.target->hwnd && static_cast<std::uintptr_t>(*identity.target->hwnd) == front.root.value;
}

SelectionCaptureOutcome bare_unavailable(SelectionCaptureReason reason) {
  SelectionCaptureOutcome outcome;
  outcome.status = SelectionCaptureStatus::unavailable;
  outcome.reason = reason;
  return outcome;
}

SnapshotAnswer unavailable_from(const sc::SelectionCheckpointSnapshot& view, SelectionCaptureReason reason,
                                std::string_view decision) {
  SelectionCaptureOutcome outcome = checkpoint_shape(view);
  outcome.status = SelectionCaptureStatus::unavailable;
  outcome.reason = reason;
  return {std::move(outcome), decision};
}

}  // namespace

SelectionCaptureOutcome checkpoint_shape(const sc::SelectionCheckpointSnapshot& view) {
  SelectionCaptureOutcome outcome;
  outcome.bounds = view.bounds;
  outcome.captured_at = view.captured_at;
  outcome.evidence_ref = view.evidence_ref;
  outcome.target = view.target;
  outcome.authority = view.authority;
  outcome.evidence_source = view.source;
  return outcome;
}

bool evidence_matches(const sc::SelectionEvidenceRef& ref, const sc::SelectionEvidenceRef& identity) {
  if (ref.input_epoch != identity.input_epoch || ref.selection_generation != identity.selection_generation) {
    return false;
  }
  if (ref.target.has_value() != identity.target.has_value()) return false;
  if (ref.target && (ref.target->pid != identity.target->pid || ref.target->hwnd != identity.target->hwnd)) {
    return false;
  }
  return ref.session_id == identity.session_id;
}

SnapshotAnswer answer_from_checkpoint(const SelectionResolveRequest& request, const CheckpointSources& sources,
                                      const core::Clock& clock) {
  const std::uint64_t reference_ms =
      request.requested_at.value_or(static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_ms(), 0)));
  const std::uint64_t max_age_ms = request.max_age_ms.value_or(default_max_age_ms);

  std::optional<sc::SelectionCheckpoint> checkpoint = sources.checkpoint ? sources.checkpoint() : std::nullopt;
  if (checkpoint) {
    const auto epoch = sources.current_epoch ? sources.current_epoch() : std::nullopt;
    if (!epoch || *epoch != checkpoint->evidence_ref.input_epoch) checkpoint.reset();
  }
  const ForegroundObservation front = observe_foreground(sources);

  if (request.use_case == SelectionUseCase::capsule_local_command && !request.evidence_ref) {
    if (checkpoint) {
      return unavailable_from(sc::clone_selection_snapshot(*checkpoint), SelectionCaptureReason::evidence_mismatch,
                              "reference-required");
    }
    return {bare_unavailable(SelectionCaptureReason::evidence_mismatch), "reference-required"};
  }
  if (!checkpoint) {
    if (request.evidence_ref) return {bare_unavailable(SelectionCaptureReason::evidence_mismatch), "reference-missing"};
    // Nothing to read and no copy allowed.
    return {bare_unavailable(SelectionCaptureReason::no_snapshot), "none"};
  }

  const sc::SelectionCheckpointSnapshot view = sc::clone_selection_snapshot(*checkpoint);
  const sc::SelectionEvidenceRef& identity = checkpoint->evidence_ref;
  if (request.evidence_ref && !evidence_matches(*request.evidence_ref, identity)) {
    return unavailable_from(view, SelectionCaptureReason::evidence_mismatch, "reference-mismatch");
  }
  if (checkpoint->conflict) return unavailable_from(view, SelectionCaptureReason::candidate_conflict, "conflict");
  if (request.target && !target_matches(*request.target, identity.target)) {
    return unavailable_from(view,
                            request.evidence_ref ? SelectionCaptureReason::evidence_mismatch
                                                 : SelectionCaptureReason::target_mismatch,
                            "target-mismatch");
  }
  if (!owned_by_foreground(request, identity, front)) {
    return unavailable_from(view,
                            request.evidence_ref ? SelectionCaptureReason::evidence_mismatch
                                                 : SelectionCaptureReason::target_mismatch,
                            "foreground-mismatch");
  }

  const std::uint64_t age_ms = reference_ms > view.captured_at ? reference_ms - view.captured_at : 0;
  const bool expired = !request.evidence_ref && age_ms > max_age_ms;
  const bool authority_enough =
      view.authority && static_cast<int>(*view.authority) >= static_cast<int>(minimum_authority(request.use_case));
  if (!expired && view.text && authority_enough) {
    SelectionCaptureOutcome outcome = checkpoint_shape(view);
    outcome.status = SelectionCaptureStatus::resolved;
    outcome.source = SelectionCaptureSource::snapshot;
    outcome.text = view.text;
    return {std::move(outcome), "hit"};
  }
  if (expired) return unavailable_from(view, SelectionCaptureReason::stale_snapshot, "stale");
  if (request.use_case == SelectionUseCase::ordinary_text_shortcut) {
    SelectionCaptureOutcome outcome = checkpoint_shape(view);
    outcome.status = SelectionCaptureStatus::empty;
    outcome.reason = SelectionCaptureReason::no_selection;
    return {std::move(outcome), "empty"};
  }
  return unavailable_from(view, SelectionCaptureReason::capture_failed, "empty");
}

}  // namespace velquist_lib::commands::selection_resolve
