#include "src/selection_resolve/selection_capture_job.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/selection_resolve/selection_outcome_log.h"
#include "src/selection_resolve/selection_preserving_finish.h"

namespace velquist_lib::commands::selection_resolve {

namespace {

namespace sc = velquist_lib::selection_capture;
namespace cb = velquist_lib::commands::clipboard;
namespace rl = velquist_lib::runtime_logging;

constexpr std::string_view job_target = "velquist_lib::selection_capture";

template <class Format>
void log_job_step(Format&& format) {
  if (rl::log_enabled(rl::semantic_log_kind_level(rl::SemanticLogKind::step), job_target))
    rl::log_semantic_event_for_target(rl::SemanticLogKind::step, job_target, format());
}

std::uint64_t unix_now(const core::Clock& clock) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_ms(), 0));
}

std::uint64_t ms_since(const core::Clock& clock, std::chrono::steady_clock::time_point then) {
  const auto passed = clock.monotonic() - then;
  return passed.count() < 0
             ? 0
             : static_cast<std::uint64_t>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(passed).count());
}

std::string optional_u64_debug(const std::optional<std::uint64_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

// The recent trigger context, when it is of the current epoch, fresh and of
// the request's target; a stale or foreign one is dropped with its line.
std::optional<SelectionTriggerContext> recent_trigger_context(
    const SelectionResolveRequest& request, const CheckpointSources& sources,
    std::uint64_t reference_ms, std::uint64_t max_age_ms) {
  std::optional<sc::RecentTriggerContext> recent =
      sources.recent_context ? sources.recent_context() : std::nullopt;
  if (!recent) return std::nullopt;
  const auto epoch = sources.current_epoch ? sources.current_epoch() : std::nullopt;
  if (!epoch || *epoch != recent->input_epoch) return std::nullopt;
  const std::uint64_t age_ms =
      reference_ms > recent->recorded_at_ms ? reference_ms - recent->recorded_at_ms : 0;
  if (age_ms > max_age_ms) {
    log_job_step([&] {
      return fmt::format(
          "[selection-capture] recent-context discard reason=stale ageMs={} maxAgeMs={} "
          "requestTarget={} recentTarget={}",
          age_ms, max_age_ms, describe_selection_target(request.target),
          describe_selection_target(recent->target));
    });
    return std::nullopt;
  }
  const auto& wanted = request.target;
  const auto& theirs = recent->target;
  bool same = wanted && theirs && wanted->pid && *wanted->pid != 0 && theirs->pid &&
              *theirs->pid == *wanted->pid;
  if (same) {
    const std::int64_t wanted_hwnd = wanted->hwnd.value_or(0);
    const std::int64_t their_hwnd = theirs->hwnd.value_or(0);
    same = wanted_hwnd != 0 ? their_hwnd == wanted_hwnd : their_hwnd == 0;
  }
  if (!same) {
    log_job_step([&] {
      return fmt::format(
          "[selection-capture] recent-context discard reason=target-mismatch requestTarget={} "
          "recentTarget={}",
          describe_selection_target(request.target), describe_selection_target(recent->target));
    });
    return std::nullopt;
  }
  return SelectionTriggerContext{recent->trigger, age_ms, std::nullopt};
}

}  // namespace

SelectionCaptureOutcome run_selection_capture(const SelectionResolveRequest& request,
                                              const std::string& diagnostic_id,
                                              const cb::CopyCaptureContext& live,
                                              const CheckpointSources& checkpoints,
                                              SelectionJobStart start) {
  const core::Clock& clock = *live.copy.clock;
  const auto queued_at = start.queued_at.value_or(clock.monotonic());
  const std::string use_case(selection_use_case_text(request.use_case));
  log_job_step([&] {
    return fmt::format(
        "[selection-capture.ipc] event=selection.capture.ipc diagnosticId={} phase=worker-start "
        "useCase={} observedAtMs={} workerQueueMs={}",
        diagnostic_id, use_case, unix_now(clock), ms_since(clock, queued_at));
  });

  SelectionResolveRequest task = request;
  task.diagnostic_id = diagnostic_id;
  const bool keyboard = request.trigger == "keyboard";
  const ForegroundObservation front = observe_foreground(checkpoints);
  const auto started = clock.monotonic();
  const std::uint64_t reference_ms = request.requested_at.value_or(unix_now(clock));
  const std::uint64_t max_age_ms = request.max_age_ms.value_or(default_max_age_ms);
  const CapturePolicy policy = capture_policy_of(request.use_case);
  log_job_step([&] {
    return fmt::format(
        "[selection-capture] event=selection.capture.resolve diagnosticId={} useCase={} policy={} "
        "phase=start maxAgeMs={}",
        diagnostic_id, use_case, capture_policy_text(policy), max_age_ms);
  });

  const std::optional<sc::SelectionCheckpoint> checkpoint = current_checkpoint(checkpoints);
  // Only a capsule action may hand the capsule's foreground back, and only
  // for evidence that names this very checkpoint and target.
  bool exact = request.use_case == SelectionUseCase::capsule_action && checkpoint &&
               !checkpoint->conflict && request.evidence_ref &&
               evidence_matches(*request.evidence_ref, checkpoint->evidence_ref);
  if (exact && request.target) {
    const auto& identity = checkpoint->evidence_ref.target;
    exact = request.target->pid && *request.target->pid != 0 && identity &&
            identity->pid == *request.target->pid &&
            request.target->hwnd.has_value() == identity->hwnd.has_value() &&
            (!identity->hwnd || *request.target->hwnd == *identity->hwnd);
  }
  const std::optional<SelectionTriggerContext> recent =
      recent_trigger_context(request, checkpoints, reference_ms, max_age_ms);

  std::string_view verdict = "none";
  ActiveCaptureResult active;
  const auto run_live = [&](bool pass_checkpoint, std::optional<SelectionTriggerContext> context) {
    ActiveCaptureInput input;
    input.request = &task;
    if (pass_checkpoint) input.checkpoint = checkpoint;
    input.context = std::move(context);
    input.exact = exact;
    active = capture_selection_active(input, live, checkpoints);
    return active.outcome;
  };

  SelectionCaptureOutcome outcome = [&] {
    if (request.use_case == SelectionUseCase::selection_translate_shortcut) {
      const std::string_view decision =
          translate_shortcut_checkpoint_decision(request, checkpoint, front, reference_ms);
      log_job_step([&] {
        const sc::SelectionCheckpointSnapshot view = checkpoint
                                                         ? sc::clone_selection_snapshot(*checkpoint)
                                                         : sc::SelectionCheckpointSnapshot{};
        const std::optional<std::uint64_t> age =
            checkpoint ? std::optional(
                             reference_ms > view.captured_at ? reference_ms - view.captured_at : 0)
                       : std::nullopt;
        const std::optional<std::uint64_t> revision =
            checkpoint ? std::optional(checkpoint->counters.observation) : std::nullopt;
        return fmt::format(
            "[selection-capture.checkpoint] event=selection.capture.checkpoint diagnosticId={} "
            "decision={} ageMs={} revision={} maxAgeMs={}",
            diagnostic_id, decision, optional_u64_debug(age), optional_u64_debug(revision),
            max_age_ms);
      });
      const bool usable = decision == "usable";
      verdict = usable ? "request-live-capture-checkpoint" : "request-live-capture";
      return run_live(usable, recent);
    }
    SnapshotAnswer answer = answer_from_checkpoint(request, checkpoint, front, reference_ms);
    verdict = answer.decision;
    if (!answer.live) return std::move(answer.outcome);
    std::optional<SelectionTriggerContext> context = recent;
    if (answer.checkpoint_context_first && checkpoint) {
      if (auto own = checkpoint_trigger_context(request, *checkpoint, reference_ms))
        context = std::move(own);
    }
    return run_live(answer.pass_checkpoint, std::move(context));
  }();

  outcome.diagnostic_id = diagnostic_id;
  derive_stage_and_kind(outcome);
  log_selection_capture_outcome(
      task, outcome, verdict, active.active_attempted, active.live ? &*active.live : nullptr,
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - started));
  if (keyboard) {
    (void)finish_selection_preserving(
        diagnostic_id, request.target,
        request.registered_shortcut_activation ? &*request.registered_shortcut_activation : nullptr,
        live.ctrl_c.keyboard);
  }
  log_job_step([&] {
    return fmt::format(
        "[selection-capture.ipc] event=selection.capture.ipc diagnosticId={} phase=worker-finished "
        "observedAtMs={} workerAndQueueMs={} cleanupApplicable={}",
        diagnostic_id, unix_now(clock), ms_since(clock, queued_at), keyboard);
  });
  if (start.timing) diagnostic_logging::log_native_ipc_slow_command(*start.timing, clock);
  return outcome;
}

}  // namespace velquist_lib::commands::selection_resolve
