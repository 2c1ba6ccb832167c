#include "src/copy_capture/copy_capture.h"

#include <fmt/format.h>

#include "src/copy_capture/copy_candidate_read.h"
#include "src/copy_capture/focus_snapshot.h"
#include "src/copy_capture/terminal_like_target.h"
#include "src/platform/windowing.h"

namespace velquist_lib::commands::clipboard {

namespace {

namespace capture = velquist_lib::selection_capture;

// An optional word as Some("word") or None.
std::string debug_text(const std::optional<std::string>& word) {
  return word ? fmt::format("Some(\"{}\")", *word) : std::string("None");
}

std::uint64_t since_ms(const core::Clock& clock, std::chrono::steady_clock::time_point start) {
  const auto passed = clock.monotonic() - start;
  return passed.count() < 0
             ? 0
             : static_cast<std::uint64_t>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(passed).count());
}

bool is_copy_path(const std::optional<capture::SelectionCapturePath>& path) {
  return path == capture::SelectionCapturePath::active_app_copy ||
         path == capture::SelectionCapturePath::active_wm_copy ||
         path == capture::SelectionCapturePath::active_ctrl_insert ||
         path == capture::SelectionCapturePath::active_ctrl_c;
}

std::optional<capture::SelectionCapturePath> path_of_method(
    const std::optional<std::string>& method) {
  if (method == "wm-copy") return capture::SelectionCapturePath::active_wm_copy;
  if (method == "ctrl-insert") return capture::SelectionCapturePath::active_ctrl_insert;
  if (method == "target-clipboard-late-write")
    return capture::SelectionCapturePath::active_app_copy;
  return std::nullopt;
}

std::string_view route_of_path(capture::SelectionCapturePath path) {
  switch (path) {
    case capture::SelectionCapturePath::active_app_copy:
      return "target-clipboard-late-write";
    case capture::SelectionCapturePath::active_wm_copy:
      return "wm-copy";
    case capture::SelectionCapturePath::active_ctrl_insert:
      return "ctrl-insert";
    case capture::SelectionCapturePath::active_ctrl_c:
      return "ctrl-c";
    default:
      return "active-copy";
  }
}

// What one copy step (the simulated copy, perhaps followed by Ctrl+C) gave.
struct CopyStep {
  std::optional<std::string> text;
  std::optional<capture::SelectionCapturePath> path;
  bool writer_rejected = false;
  bool target_changed = false;
  bool aborted = false;
  bool modifier_restore_failed = false;
};

class CopyCapture {
 public:
  CopyCapture(const std::optional<CaptureTarget>& target, const CopyCaptureRequest& request,
              const CopyCaptureContext& context)
      : target_(target),
        request_(request),
        context_(context),
        clock_(*context.copy.clock),
        started_(clock_.monotonic()) {}

  CopyCaptureResult run();

 private:
  bool log_on() const {
    return context_.copy.trace.log != nullptr && context_.copy.trace.log->enabled();
  }
  template <class Fields>
  void line(Fields&& fields) const {
    if (log_on())
      context_.copy.trace.log->write(fmt::format("[selection-capture-active] diagnosticId={} {}",
                                                 context_.copy.diagnostic_id, fields()));
  }
  std::string_view policy_text() const { return copy_capture_policy_text(request_.policy); }
  std::string target_hwnd_text() const {
    return target_ && target_->hwnd ? fmt::format("Some(0x{:x})", *target_->hwnd)
                                    : std::string("None");
  }
  void fragment(std::string_view step, bool hit, std::uint64_t ms) {
    if (!out_.capture_chain.empty()) out_.capture_chain += "→";
    out_.capture_chain += fmt::format("{}({}{}ms)", step, hit ? "" : "✗", ms);
  }
  void append_arrow(std::string_view piece) {
    if (!out_.capture_chain.empty()) out_.capture_chain += "->";
    out_.capture_chain += piece;
  }
  // The writer of what the step read; with a text taken, it settled under
  // three equal sightings while the target stayed in front.
  void attach_writer(const ClipboardWriterObservation& writer, bool taken) {
    out_.writer = writer;
    out_.sequence_advanced = writer.observed_seq != writer.baseline_seq;
    if (!taken) return;
    out_.stable_observations = stable_candidate_observations;
    out_.candidate_stable = true;
    out_.target_stable_until_candidate = true;
  }
  void guard(std::string_view result, std::string_view stage) {
    out_.guard_result = std::string(result);
    if (!out_.guard_stage) out_.guard_stage = std::string(stage);
  }
  std::optional<std::string> probe_uia() {
    const auto start = clock_.monotonic();
    std::optional<std::string> text;
    if (context_.retry_double_click_uia && is_double_click_trigger(context_.copy.trigger_kind)) {
      text = context_.retry_double_click_uia(context_.copy.trigger_age_ms);
    } else if (context_.probe_focused_uia) {
      text = context_.probe_focused_uia();
    }
    if (text && text->empty()) text.reset();
    const std::uint64_t ms = since_ms(clock_, start);
    if (log_on()) {
      context_.copy.trace.log->write(
          text ? fmt::format("UIA-focused-selection → OK ({}ms, {} chars)", ms, scalar_count(*text))
               : fmt::format("UIA-focused-selection → failed ({}ms)", ms));
    }
    fragment("UIA-focused-selection", text.has_value(), ms);
    return text;
  }
  CopyStep copy_step();
  CopyCaptureResult hit(std::string text, capture::SelectionCapturePath path);
  CopyCaptureResult abort();
  CopyCaptureResult fallback_or_empty();
  CopyCaptureResult finish_without_text(std::string_view reason);

  const std::optional<CaptureTarget>& target_;
  const CopyCaptureRequest& request_;
  const CopyCaptureContext& context_;
  const core::Clock& clock_;
  std::chrono::steady_clock::time_point started_;
  CopyCaptureResult out_;
  std::optional<std::string> candidate_;
  std::optional<std::string> fallback_source_;
  bool last_writer_rejected_ = false;
};

CopyStep CopyCapture::copy_step() {
  CopyStep step;
  if (request_.blocker_reason) return step;
  const SimulatedCopyResult copy = simulate_copy(target_, context_.copy);
  step.path = copy.text ? path_of_method(copy.method) : std::nullopt;
  step.text = step.path ? copy.text : std::nullopt;
  if (step.text && copy.method) out_.capture_route = *copy.method;
  step.writer_rejected = copy.writer_rejected;
  step.target_changed = copy.target_changed;
  step.aborted = copy.aborted;
  step.modifier_restore_failed = copy.modifier_restore_failed;
  out_.clipboard_restore_outcome = copy.restore_outcome;
  out_.post_capture_target_changed =
      out_.post_capture_target_changed || copy.post_capture_target_changed;
  out_.wm_copy_receiver_decision = copy.wm_copy_receiver_decision;
  if (copy.wm_copy_receiver_hwnd)
    out_.wm_copy_receiver_hwnd = static_cast<std::int64_t>(*copy.wm_copy_receiver_hwnd);
  out_.wm_copy_send_result = copy.wm_copy_send_result;
  out_.wm_copy_send_error_code = copy.wm_copy_send_error_code;
  if (copy.writer) attach_writer(*copy.writer, step.text.has_value());
  if (copy.modifier_restore_failed) {
    guard("modifier-restore-failed", "modifier-restore");
  } else if (copy.target_changed) {
    guard("target-changed-before-return", "simulate-copy");
  } else if (copy.writer_rejected) {
    guard("unrelated-clipboard-writer", "simulate-copy");
  } else if (copy.aborted) {
    guard("clipboard-interstage-unstable", "simulate-copy");
  }
  if (!request_.ctrl_c_fallback || step.text || step.aborted || step.modifier_restore_failed)
    return step;

  // The full policy goes on with a real Ctrl+C, never into a terminal,
  // where it would interrupt instead of copying.
  if (!request_.skip_terminal_check) {
    if (const std::optional<TerminalLikeTargetCheck> check = check_terminal_like_target();
        check && check->detected) {
      line([&] {
        return fmt::format(
            "step=ctrl-c result=skipped reason=terminal-like-target detail={} class={} process={} "
            "uiaNamePresent={}",
            check->detail, check->class_name, check->executable, check->uia_name_present);
      });
      out_.ctrl_c_coverage = "aborted";
      if (!out_.guard_stage) out_.guard_stage = "terminal-ctrl-c-policy";
      out_.terminal_ctrl_c_blocked = true;
      return step;
    }
  }
  if (!verify_target_foreground(target_, "target changed before final Ctrl+C")) {
    out_.ctrl_c_coverage = "aborted";
    guard("target-changed-before-ctrl-c", "target-before-ctrl-c");
    out_.target_changed_observed = true;
    step.target_changed = true;
    step.aborted = true;
    return step;
  }
  CtrlCCaptureContext ctrl_c_context = context_.ctrl_c;
  ctrl_c_context.diagnose_formats = request_.diagnose_formats;
  const CopyAttemptRecord ctrl_c = simulate_ctrl_c_capture(
      ctrl_c_context, target_, context_.copy.diagnostic_id, context_.copy.activation,
      copy.sequence_after, copy.user_clipboard ? &*copy.user_clipboard : nullptr);
  if (ctrl_c.writer) attach_writer(*ctrl_c.writer, ctrl_c.text.has_value());
  if (ctrl_c.text && ctrl_c.capture_path == "active-app-copy")
    out_.copy_text_length = scalar_count(*ctrl_c.text);
  if (ctrl_c.clipboard_observation) out_.clipboard_observation = ctrl_c.clipboard_observation;
  if (!ctrl_c.clipboard_restore_outcome.empty())
    out_.clipboard_restore_outcome = ctrl_c.clipboard_restore_outcome;
  out_.post_capture_target_changed =
      out_.post_capture_target_changed || ctrl_c.post_capture_target_changed;
  if (ctrl_c.guard_result != "none") {
    out_.guard_result = ctrl_c.guard_result;
    if (ctrl_c.guard_stage) out_.guard_stage = ctrl_c.guard_stage;
  }
  if (ctrl_c.candidate_decision) out_.candidate_decision = ctrl_c.candidate_decision;
  const bool hit_text = ctrl_c.text.has_value();
  // The target's late answer to the simulated copy: no Ctrl+C was pressed.
  const bool late_write = ctrl_c.capture_path == "active-app-copy";
  out_.ctrl_c_coverage = late_write                      ? "not-attempted"
                         : ctrl_c.guard_result != "none" ? "aborted"
                         : hit_text                      ? "hit"
                                                         : "empty";
  if (hit_text) out_.capture_route = late_write ? "target-clipboard-late-write" : "ctrl-c";
  step.text = ctrl_c.text;
  step.path = !hit_text    ? std::nullopt
              : late_write ? std::optional(capture::SelectionCapturePath::active_app_copy)
                           : std::optional(capture::SelectionCapturePath::active_ctrl_c);
  step.writer_rejected = ctrl_c.guard_result == "unrelated-clipboard-writer";
  step.target_changed = ctrl_c.guard_result.starts_with("target-changed");
  step.aborted = ctrl_c.guard_result != "none";
  step.modifier_restore_failed = false;
  return step;
}

CopyCaptureResult CopyCapture::run() {
  if (log_on()) {
    const std::optional<std::string> process =
        target_ && target_->pid ? process_executable_name(*target_->pid) : std::nullopt;
    const platform::Hwnd target_window{target_ && target_->hwnd ? *target_->hwnd : 0};
    context_.copy.trace.log->write(
        fmt::format("[selection-capture-active.started] diagnosticId={} policy={} "
                    "capsuleHandoffAuthorized={} targetHwnd={} "
                    "targetPid={} targetProcess={} targetClass={}",
                    context_.copy.diagnostic_id, policy_text(), request_.capsule_handoff_authorized,
                    target_hwnd_text(), optional_number_text(target_ ? target_->pid : std::nullopt),
                    process.value_or("none"),
                    target_window ? window_class_name(target_window) : std::string("none")));
  }
  const ForegroundClassification relation =
      classify_foreground_relation(target_, request_.capsule_handoff_authorized, context_.capsule);
  out_.foreground_relation = std::string(foreground_relation_text(relation.relation));
  out_.capsule_transition_proof = std::string(relation.proof);
  out_.capture_route = "foreground-live";
  const bool capsule_in_front = relation.relation == ForegroundRelation::capsule_self_transition;
  if (capsule_in_front && request_.restore_allowed && !target_) {
    guard("target-not-foreground", "capsule-target-required");
    out_.capture_chain = "capsule-target-required";
    out_.target_changed_observed = true;
    return out_;
  }
  if (capsule_in_front && request_.restore_allowed) {
    // The user's click on the capsule took the foreground: hand it back.
    const TargetRestoreResult restore = restore_capsule_target(
        target_, request_.capsule_handoff_authorized, context_.capsule, clock_);
    out_.target_restore_attempted = true;
    out_.target_restore_outcome = std::string(target_restore_outcome_text(restore));
    if (!restore.restored) out_.target_restore_failure = std::string(restore.failure);
    out_.target_restore_duration_ms = restore.duration_ms;
    out_.foreground_relation = std::string(foreground_relation_text(restore.recheck.relation));
    out_.capsule_transition_proof = std::string(restore.recheck.proof);
    if (!restore.restored) {
      guard("capsule-target-restore-failed", "target-restore");
      out_.capture_chain = "restore-then-live(restore-failed)";
      out_.target_changed_observed = true;
      return out_;
    }
    out_.capture_route = "restore-then-live";
    out_.capture_chain = "restore-then-live";
  } else if (relation.relation != ForegroundRelation::target) {
    guard("target-not-foreground", "target-foreground-check");
    out_.capture_chain = "target-not-foreground";
    out_.target_changed_observed = true;
    line([&] {
      return fmt::format("event=target-not-foreground-focus targetHwnd={} targetPid={} {}",
                         target_hwnd_text(),
                         optional_number_text(target_ ? target_->pid : std::nullopt),
                         describe_focus_snapshot(platform::get_foreground_window()));
    });
    line([&] {
      return fmt::format(
          "policy={} result=target-changed path=target-not-foreground duration={}ms textLen=0",
          policy_text(), since_ms(clock_, started_));
    });
    return out_;
  }

  switch (request_.policy) {
    case CopyCapturePolicy::snapshot_only:
      return fallback_or_empty();
    case CopyCapturePolicy::active_uia: {
      std::optional<std::string> text = probe_uia();
      out_.accessibility_coverage = text ? "hit" : "empty";
      if (text) return hit(std::move(*text), capture::SelectionCapturePath::active_focused_uia);
      return fallback_or_empty();
    }
    case CopyCapturePolicy::active_copy_soft:
    case CopyCapturePolicy::active_copy_full:
      break;
  }

  std::optional<std::string> uia = probe_uia();
  if (target_ && !is_target_foreground(target_)) {
    out_.accessibility_coverage = "aborted";
    guard("target-changed-before-return", "uia-target-after-read");
    out_.target_changed_observed = true;
    return abort();
  }
  const std::optional<std::string>& checkpoint = request_.checkpoint_text;
  if (uia && (!checkpoint || *checkpoint == *uia)) {
    out_.accessibility_coverage = "hit";
    out_.candidate_decision = "uia-candidate-awaiting-copy";
    fallback_source_ = "live-focused-uia";
    candidate_ = uia;
  } else if (uia) {
    // Neither stands in when the two disagree: only a copy can answer.
    out_.accessibility_coverage = "checkpoint-conflict";
    out_.candidate_decision = "uia-candidate-conflict-copy-required";
    out_.capture_chain += "→uia-candidate-conflict";
  } else if (checkpoint) {
    out_.accessibility_coverage = "empty";
    out_.candidate_decision = "session-uia-candidate-awaiting-copy";
    fallback_source_ = "selection-checkpoint";
    candidate_ = checkpoint;
  } else {
    out_.accessibility_coverage = "empty";
  }

  out_.fallback_candidate_source = fallback_source_;
  if (candidate_) out_.uia_candidate_length = scalar_count(*candidate_);
  const auto step_start = clock_.monotonic();
  CopyStep step = copy_step();
  const std::uint64_t step_ms = since_ms(clock_, step_start);
  if (log_on()) {
    context_.copy.trace.log->write(
        step.text
            ? fmt::format("simulate-copy → OK ({}ms, {} chars)", step_ms, scalar_count(*step.text))
            : fmt::format("simulate-copy → failed ({}ms)", step_ms));
  }
  fragment("simulate-copy", step.text.has_value(), step_ms);
  const bool aborted =
      step.modifier_restore_failed ||
      (!step.text && (step.writer_rejected || step.target_changed || step.aborted));
  if (request_.blocker_reason) {
    out_.copy_coverage = "not-attempted";
    out_.capture_chain += "→copy-injection-unavailable";
  } else {
    out_.copy_coverage = aborted ? "aborted" : step.text ? "hit" : "empty";
  }
  if (aborted) {
    if (out_.guard_result == "none") {
      out_.guard_result = step.target_changed    ? "target-changed-before-return"
                          : step.writer_rejected ? "unrelated-clipboard-writer"
                                                 : "clipboard-interstage-unstable";
    }
    if (!out_.guard_stage) out_.guard_stage = "simulate-copy";
    out_.target_changed_observed = step.target_changed;
    out_.unrelated_writer_observed = out_.guard_result == "unrelated-clipboard-writer";
    out_.interstage_unstable_observed = out_.guard_result == "clipboard-interstage-unstable";
    last_writer_rejected_ = step.writer_rejected;
    return abort();
  }
  if (step.text && step.path) {
    if (!out_.capture_route || *out_.capture_route == "foreground-live")
      out_.capture_route = std::string(route_of_path(*step.path));
    out_.copy_text_length = scalar_count(*step.text);
    out_.candidate_comparison = !candidate_                 ? "uia-unavailable"
                                : *candidate_ == *step.text ? "match"
                                                            : "mismatch";
    if (!candidate_) {
      out_.candidate_decision = "accepted-app-copy";
    } else {
      out_.candidate_decision = *candidate_ == *step.text ? "accepted-app-copy-uia-match"
                                                          : "accepted-app-copy-over-uia-mismatch";
    }
    return hit(std::move(*step.text), *step.path);
  }
  return fallback_or_empty();
}

CopyCaptureResult CopyCapture::hit(std::string text, capture::SelectionCapturePath path) {
  if (!verify_target_foreground(target_, "target changed after capture_selection_chain")) {
    out_.post_capture_target_changed = true;
    out_.capture_chain += "->post-capture-target-changed";
  }
  line([] { return std::string("succeeded"); });
  line([&] {
    return fmt::format("policy={} result=hit path={} duration={}ms textLen={}", policy_text(),
                       out_.capture_chain, since_ms(clock_, started_), scalar_count(text));
  });
  out_.text = std::move(text);
  out_.capture_path = path;
  out_.selection_bound = is_copy_path(path);
  out_.checkpoint_fallback_permitted = false;
  return std::move(out_);
}

CopyCaptureResult CopyCapture::abort() {
  const std::string_view label =
      out_.guard_result == "modifier-restore-failed" ? "modifier-restore-failed"
      : out_.target_changed_observed                 ? "target-changed-abort"
      : last_writer_rejected_                        ? "clipboard-writer-rejected"
      : out_.interstage_unstable_observed            ? "clipboard-interstage-unstable"
                                                     : "invalid-abort-state";
  append_arrow(label);
  line([&] {
    return fmt::format("policy={} result={} path={} duration={}ms textLen=0", policy_text(), label,
                       out_.capture_chain, since_ms(clock_, started_));
  });
  return finish_without_text("target changed before active capture abort");
}

CopyCaptureResult CopyCapture::fallback_or_empty() {
  std::optional<bool> target_foreground;  // unevaluated unless the rest allows the candidate
  if (candidate_ && request_.policy == CopyCapturePolicy::active_copy_full &&
      out_.guard_result == "none" && !out_.target_changed_observed &&
      !out_.unrelated_writer_observed && !out_.interstage_unstable_observed &&
      !out_.sequence_advanced) {
    target_foreground = verify_target_foreground(target_, "target changed before UIA fallback");
  }
  const bool usable = target_foreground.value_or(false);
  if (candidate_ && !usable) {
    line([&] {
      return fmt::format(
          "step=fallback result=candidate-rejected candidateSource={} policy={} guard={} "
          "targetChanged={} "
          "unrelatedWriter={} interstageUnstable={} sequenceAdvanced={} targetForeground={}",
          debug_text(fallback_source_), policy_text(), out_.guard_result,
          out_.target_changed_observed, out_.unrelated_writer_observed,
          out_.interstage_unstable_observed, out_.sequence_advanced,
          target_foreground ? fmt::format("Some({})", *target_foreground) : std::string("None"));
    });
  }
  if (usable) {
    const bool checkpoint = fallback_source_ == "selection-checkpoint";
    const bool blocked = request_.blocker_reason.has_value();
    out_.candidate_decision = checkpoint
                                  ? (blocked ? "accepted-checkpoint-copy-injection-unavailable"
                                             : "accepted-checkpoint-after-copy-exhausted")
                                  : (blocked ? "accepted-uia-copy-injection-unavailable"
                                             : "accepted-uia-after-copy-exhausted");
    out_.capture_route = checkpoint ? "checkpoint-fallback" : "uia-fallback";
    append_arrow("uia-fallback(hit)");
    line([&] {
      return fmt::format(
          "step=fallback result=hit candidateSource={} captureRoute={} decision={} durationMs={} "
          "textLen={}",
          debug_text(fallback_source_), debug_text(out_.capture_route),
          debug_text(out_.candidate_decision), since_ms(clock_, started_),
          scalar_count(*candidate_));
    });
    out_.text = candidate_;
    out_.capture_path = capture::SelectionCapturePath::active_focused_uia;
    out_.selection_bound = false;
    out_.checkpoint_fallback_permitted = false;
    return std::move(out_);
  }
  if (out_.terminal_ctrl_c_blocked && out_.guard_result == "none") {
    out_.guard_result = "terminal-like-target-blocked";
    out_.guard_stage = "terminal-ctrl-c-policy";
    out_.ctrl_c_coverage = "aborted";
  }
  const std::string_view label = request_.blocker_reason ? "copy-injection-unavailable" : "empty";
  line([&] {
    return fmt::format("policy={} result={} path={} duration={}ms textLen=0", policy_text(), label,
                       out_.capture_chain, since_ms(clock_, started_));
  });
  CopyCaptureResult result =
      finish_without_text("target changed before active capture returned empty");
  if (request_.blocker_reason) result.reason = request_.blocker_reason;
  return result;
}

CopyCaptureResult CopyCapture::finish_without_text(std::string_view reason) {
  out_.text.reset();
  out_.capture_path.reset();
  out_.selection_bound = false;
  out_.checkpoint_fallback_permitted = true;
  if (!verify_target_foreground(target_, reason)) {
    out_.guard_result = "target-changed-before-return";
    out_.guard_stage = "target-before-return";
    out_.target_changed_observed = true;
  }
  return std::move(out_);
}

}  // namespace

std::string_view copy_capture_policy_text(CopyCapturePolicy policy) {
  switch (policy) {
    case CopyCapturePolicy::snapshot_only:
      return "snapshot-only";
    case CopyCapturePolicy::active_uia:
      return "active-uia";
    case CopyCapturePolicy::active_copy_soft:
      return "active-copy-soft";
    case CopyCapturePolicy::active_copy_full:
      return "active-copy-full";
  }
  return "snapshot-only";
}

CopyCaptureResult capture_selection_by_copy(const std::optional<CaptureTarget>& target,
                                            const CopyCaptureRequest& request,
                                            const CopyCaptureContext& context) {
  // A late-response observation of an earlier time-out ends here.
  if (context.copy.timeout_observer)
    context.copy.timeout_observer->claim(context.copy.diagnostic_id);
  return CopyCapture(target, request, context).run();
}

}  // namespace velquist_lib::commands::clipboard
