#include "src/commands/selection_resolve/selection_capture_job.h"

#include "src/commands/selection_resolve/selection_preserving_finish.h"
#include "src/platform/windowing.h"
#include "src/selection_capture/selection_text.h"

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

SelectionCaptureOutcome unavailable_live(SelectionCaptureReason reason, const cb::CaptureTarget& target) {
  SelectionCaptureOutcome outcome = unavailable(reason);
  outcome.target = describe_target(target);
  return outcome;
}

std::optional<SelectionCaptureReason> reason_of_guard(std::string_view guard) {
  if (guard == "target-not-foreground" || guard == "target-changed-before-return" ||
      guard == "target-changed-before-ctrl-c" || guard == "target-changed-after-ctrl-c")
    return SelectionCaptureReason::target_mismatch;
  if (guard == "unrelated-clipboard-writer") return SelectionCaptureReason::clipboard_changed;
  if (guard == "clipboard-interstage-unstable") return SelectionCaptureReason::target_copy_not_stable;
  if (guard == "trigger-modifier-timeout") return SelectionCaptureReason::trigger_modifier_timeout;
  if (guard == "terminal-like-target-blocked") return SelectionCaptureReason::terminal_copy_blocked;
  if (guard == "capsule-target-restore-failed") return SelectionCaptureReason::capsule_target_restore_failed;
  if (guard == "modifier-restore-failed") return SelectionCaptureReason::capture_failed;
  return std::nullopt;
}

std::optional<SelectionCaptureReason> reason_of_code(const std::optional<std::string>& code) {
  if (code == "HIGH_INTEGRITY_TARGET_UNAVAILABLE") return SelectionCaptureReason::high_integrity_target_unavailable;
  if (code) return SelectionCaptureReason::capture_failed;
  return std::nullopt;
}

// The live result weighed as the request's answer; no checkpoint stands in.
SelectionCaptureOutcome outcome_of_live(const cb::CopyCaptureResult& live, const cb::CaptureTarget& target,
                                        const core::Clock& clock) {
  if (const auto reason = reason_of_guard(live.guard_result)) return unavailable_live(*reason, target);
  const std::optional<std::string> text =
      live.text ? std::optional(sc::trim_unicode_whitespace(*live.text)) : std::nullopt;
  if (text && !text->empty()) {
    if (!live.capture_path) return unavailable_live(SelectionCaptureReason::capture_failed, target);
    SelectionCaptureOutcome outcome;
    outcome.status = SelectionCaptureStatus::resolved;
    outcome.source = SelectionCaptureSource::active;
    outcome.text = text;
    outcome.evidence_source = live.capture_path;
    outcome.authority = live.selection_bound ? sc::SelectionAuthority::selection_bound : sc::SelectionAuthority::target_bound;
    outcome.capture_path = std::string(sc::selection_capture_path_text(*live.capture_path));
    outcome.target = describe_target(target);
    outcome.captured_at = static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_ms(), 0));
    outcome.validation_passed = true;
    return outcome;
  }
  if (const auto reason = reason_of_code(live.reason)) {
    SelectionCaptureOutcome outcome = unavailable_live(*reason, target);
    outcome.validation_passed = true;
    return outcome;
  }
  SelectionCaptureOutcome outcome;
  outcome.status = SelectionCaptureStatus::empty;
  outcome.reason = SelectionCaptureReason::no_selection;
  outcome.target = describe_target(target);
  outcome.validation_passed = true;
  return outcome;
}

cb::CopyCapturePolicy live_policy_of(CapturePolicy policy) {
  switch (policy) {
    case CapturePolicy::snapshot_only: return cb::CopyCapturePolicy::snapshot_only;
    case CapturePolicy::active_noninjecting: return cb::CopyCapturePolicy::active_uia;
    case CapturePolicy::copy_soft: return cb::CopyCapturePolicy::active_copy_soft;
    case CapturePolicy::copy_full: return cb::CopyCapturePolicy::active_copy_full;
  }
  return cb::CopyCapturePolicy::snapshot_only;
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
                                              const cb::CopyCaptureContext& live) {
  SelectionCaptureOutcome outcome = [&] {
    const CapturePolicy policy = capture_policy_of(request.use_case);
    if (policy == CapturePolicy::snapshot_only) {
      if (request.use_case == SelectionUseCase::ordinary_text_shortcut) {
        SelectionCaptureOutcome empty;
        empty.status = SelectionCaptureStatus::empty;
        empty.reason = SelectionCaptureReason::no_selection;
        return empty;
      }
      return unavailable(SelectionCaptureReason::no_snapshot);
    }
    const std::optional<cb::CaptureTarget> target = choose_capture_target(request);
    if (!target) return unavailable(SelectionCaptureReason::target_required);
    cb::CopyCaptureContext context = live;
    context.copy.diagnostic_id = diagnostic_id;
    context.copy.trigger_kind = request.trigger.value_or("");
    context.copy.activation =
        request.registered_shortcut_activation ? &*request.registered_shortcut_activation : nullptr;
    context.copy.active_copy_allowed = policy == CapturePolicy::copy_soft || policy == CapturePolicy::copy_full;
    context.copy.full_active_copy = policy == CapturePolicy::copy_full;
    cb::CopyCaptureRequest copy_request;
    copy_request.policy = live_policy_of(policy);
    copy_request.ctrl_c_fallback = policy == CapturePolicy::copy_full;
    const cb::CopyCaptureResult result = cb::capture_selection_by_copy(target, copy_request, context);
    return outcome_of_live(result, *target, *context.copy.clock);
  }();
  outcome.diagnostic_id = diagnostic_id;
  derive_stage_and_kind(outcome);
  if (request.trigger == "keyboard") {
    (void)finish_selection_preserving(diagnostic_id, request.target,
                                request.registered_shortcut_activation ? &*request.registered_shortcut_activation
                                                                       : nullptr,
                                live.ctrl_c.keyboard);
  }
  return outcome;
}

}  // namespace velquist_lib::commands::selection_resolve
