#include "src/commands/selection_resolve/selection_capture_job.h"

#include "src/commands/selection_resolve/selection_preserving_finish.h"
#include "src/platform/windowing.h"

namespace velquist_lib::commands::selection_resolve {

namespace {

namespace sc = velquist_lib::selection_capture;
namespace cb = velquist_lib::commands::clipboard;

SelectionCaptureOutcome unavailable(SelectionCaptureReason reason) {
  SelectionCaptureOutcome outcome;
  outcome.status = SelectionCaptureStatus::unavailable;
  outcome.reason = reason;
  return outcome;
}

sc::SelectionTarget describe_target(const cb::CaptureTarget& target) {
  sc::SelectionTarget described;
  if (target.hwnd) described.hwnd = static_cast<std::int64_t>(*target.hwnd);
  described.pid = target.pid;
  if (target.pid) {
    if (auto path = cb::query_process_image_path(*target.pid)) {
      const auto slash = path->rfind('\\');
      described.process = slash == std::string::npos ? *path : path->substr(slash + 1);
    }
  }
  return described;
}

SelectionCaptureOutcome outcome_of_copy(const cb::CopyAttemptRecord& record, const cb::CaptureTarget& target,
                                        const core::Clock& clock) {
  if (record.text) {
    SelectionCaptureOutcome outcome;
    outcome.status = SelectionCaptureStatus::resolved;
    outcome.source = SelectionCaptureSource::active;
    outcome.text = record.text;
    outcome.evidence_source = sc::SelectionCapturePath::active_ctrl_c;
    outcome.capture_path = record.capture_path;
    outcome.target = describe_target(target);
    outcome.captured_at = static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_ms(), 0));
    outcome.validation_passed = true;
    return outcome;
  }
  const std::string& guard = record.guard_result;
  if (guard.starts_with("target-changed")) return unavailable(SelectionCaptureReason::target_mismatch);
  if (guard == "unrelated-clipboard-writer" || guard == "clipboard-interstage-unstable")
    return unavailable(SelectionCaptureReason::clipboard_changed);
  if (guard == "modifier-restore-failed") return unavailable(SelectionCaptureReason::capture_failed);
  SelectionCaptureOutcome outcome;
  outcome.status = SelectionCaptureStatus::empty;
  outcome.validation_passed = true;
  return outcome;
}

}  // namespace

CapturePolicy capture_policy_of(SelectionUseCase use_case) {
  switch (use_case) {
    case SelectionUseCase::capsule_action:
    case SelectionUseCase::selection_translate_shortcut:
    case SelectionUseCase::selection_auto_translate:
    case SelectionUseCase::workflow_translation_fallback:
      return CapturePolicy::copy_full;
    case SelectionUseCase::workflow_read_selection:
      return CapturePolicy::copy_soft;
    case SelectionUseCase::workflow_default_selection:
    case SelectionUseCase::post_select_all_probe:
      return CapturePolicy::active_noninjecting;
    case SelectionUseCase::passive_capsule_preview:
    case SelectionUseCase::capsule_local_command:
    case SelectionUseCase::ordinary_text_shortcut:
    case SelectionUseCase::diagnostic_probe:
      return CapturePolicy::snapshot_only;
  }
  return CapturePolicy::snapshot_only;
}

std::optional<cb::CaptureTarget> choose_capture_target(const SelectionResolveRequest& request) {
  if (request.target && (request.target->hwnd || request.target->pid)) {
    cb::CaptureTarget target;
    if (request.target->hwnd && *request.target->hwnd != 0)
      target.hwnd = static_cast<std::uint64_t>(*request.target->hwnd);
    if (request.target->pid && *request.target->pid != 0) target.pid = request.target->pid;
    if (target.hwnd || target.pid) return target;
  }
  const platform::Hwnd foreground = platform::get_foreground_window();
  if (!foreground) return std::nullopt;
  platform::Hwnd root = platform::get_ancestor(foreground, platform::ga::root);
  if (!root) root = foreground;
  platform::ProcessId pid = 0;
  (void)platform::get_window_thread_process_id(root, &pid);
  // Our own windows hold no selection to copy.
  if (pid == 0 || pid == platform::get_current_process_id()) return std::nullopt;
  return cb::CaptureTarget{root.value, pid};
}

SelectionCaptureOutcome run_selection_capture(const SelectionResolveRequest& request, const std::string& diagnostic_id,
                                              const cb::CtrlCCaptureContext& ctrl_c) {
  SelectionCaptureOutcome outcome = [&] {
    switch (capture_policy_of(request.use_case)) {
      case CapturePolicy::snapshot_only:
        return unavailable(SelectionCaptureReason::no_snapshot);
      case CapturePolicy::copy_soft:
      case CapturePolicy::active_noninjecting:
        return unavailable(SelectionCaptureReason::capture_failed);
      case CapturePolicy::copy_full:
        break;
    }
    const std::optional<cb::CaptureTarget> target = choose_capture_target(request);
    if (!target) return unavailable(SelectionCaptureReason::target_required);
    const shortcut::RegisteredShortcutActivation* activation =
        request.registered_shortcut_activation ? &*request.registered_shortcut_activation : nullptr;
    const cb::CopyAttemptRecord record = cb::simulate_ctrl_c_capture(ctrl_c, target, diagnostic_id, activation);
    return outcome_of_copy(record, *target, *ctrl_c.clock);
  }();
  outcome.diagnostic_id = diagnostic_id;
  derive_stage_and_kind(outcome);
  if (request.trigger == "keyboard") {
    (void)finish_selection_preserving(diagnostic_id, request.target,
                                request.registered_shortcut_activation ? &*request.registered_shortcut_activation
                                                                       : nullptr,
                                ctrl_c.keyboard);
  }
  return outcome;
}

}  // namespace velquist_lib::commands::selection_resolve
