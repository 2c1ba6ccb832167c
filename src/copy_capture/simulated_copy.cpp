#include "src/copy_capture/simulated_copy.h"

#include <fmt/format.h>

#include <atomic>

#include "src/clipboard/clipboard_backup.h"
#include "src/clipboard/clipboard_degraded_line.h"
#include "src/clipboard/clipboard_monitor.h"
#include "src/copy_capture/capture_target_foreground.h"
#include "src/copy_capture/copy_candidate_read.h"
#include "src/copy_capture/ctrl_c_capture.h"
#include "src/copy_capture/ctrl_c_restore.h"
#include "src/copy_capture/focus_snapshot.h"
#include "src/editing_shortcuts/shortcut_steps.h"
#include "src/platform/clipboard.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/selection_capture/selection_text.h"

namespace velquist_lib::commands::clipboard {

namespace {

namespace sc = velquist_lib::commands::shortcut;

class CopyLog {
 public:
  CopyLog(ClipboardTrace trace, std::string_view diagnostic_id)
      : trace_(trace), diagnostic_id_(diagnostic_id) {}
  bool enabled() const { return trace_.log != nullptr && trace_.log->enabled(); }
  // "[selection-capture-active] diagnosticId=<id> " and the fields.
  template <class Fields>
  void step(Fields&& fields) const {
    if (enabled())
      trace_.log->write(
          fmt::format("[selection-capture-active] diagnosticId={} {}", diagnostic_id_, fields()));
  }
  // The same, for a step that went wrong but lets the copy go on; written
  // at warning level, so also when the step lines are off.
  template <class Fields>
  void degraded(Fields&& fields) const {
    if (trace_.log != nullptr)
      write_clipboard_degraded(trace_, fmt::format("[selection-capture-active] diagnosticId={} {}",
                                                   diagnostic_id_, fields()));
  }
  // A line with its own tag and no id.
  template <class Text>
  void plain(Text&& text) const {
    if (enabled()) trace_.log->write(text());
  }

 private:
  ClipboardTrace trace_;
  std::string_view diagnostic_id_;
};

platform::Hwnd root_of(platform::Hwnd hwnd) {
  if (!hwnd) return hwnd;
  const platform::Hwnd root = platform::get_ancestor(hwnd, platform::ga::root);
  return root ? root : hwnd;
}

// The target is still the application in front, seen from `foreground`.
bool is_target_still_current(platform::Hwnd foreground,
                             const std::optional<CaptureTarget>& target) {
  if (!target) return true;
  if (!foreground) return false;
  if (!target->hwnd && !target->pid) return false;
  const platform::Hwnd root = root_of(foreground);
  if (target->hwnd && *target->hwnd != root.value) return false;
  if (target->pid) {
    const platform::ProcessId pid = pid_of(root);
    if (pid == 0 || pid != *target->pid) return false;
  }
  return true;
}

// The result words of a probe that stops the copy.
std::string_view stop_word(const CopyProbeOutcome& outcome) {
  if (std::holds_alternative<copy_probe::TargetChanged>(outcome)) return "target-changed-abort";
  if (std::holds_alternative<copy_probe::WriterRejected>(outcome))
    return "clipboard-writer-rejected";
  return "clipboard-interstage-unstable";
}

// One simulated copy call, phase by phase; each phase that ends the copy
// returns false, which goes straight to the final sequence check.
class SimulatedCopy {
 public:
  SimulatedCopy(const std::optional<CaptureTarget>& target, const SimulatedCopyContext& context,
                const ClipboardOperation& operation, const ClipboardBackup& backup)
      : target_(target),
        context_(context),
        log_(context.trace, context.diagnostic_id),
        backup_(backup) {
    parameters_.poll_interval = copy_poll_interval_ms;
    parameters_.target = target;
    parameters_.diagnostic_id = context.diagnostic_id;
    parameters_.operation = &operation;
    parameters_.backup = &backup.content;
    parameters_.clock = context.clock;
    parameters_.trace = context.trace;
  }

  void install_sentinel(const ClipboardOperation& operation);
  bool wm_copy();
  bool ctrl_insert(bool retry);
  bool double_click_retry();
  void final_sequence();
  void restore(const ClipboardOperation& operation);
  SimulatedCopyResult finish();

  std::optional<std::uint32_t> baseline;
  bool accepted_last_send = false;
  std::optional<TimedCopyTimeoutSample> timeout_sample;

 private:
  // Whole milliseconds since the WM_COPY step began, as "<n>ms".
  std::string duration() const {
    return fmt::format("{}ms", elapsed_ms(*context_.clock, started_));
  }

  void take(CopyCandidateRead read, std::string_view method) {
    captured_seq_ = read.captured_seq;
    out_.writer = read.accepted;
    out_.text = std::move(read.text);
    out_.method = std::string(method);
  }
  // Applies a read's stops; false when it stopped.
  bool after_read(const CopyCandidateRead& read) {
    if (read.target_changed) out_.target_changed = true;
    if (read.writer_rejected) {
      out_.writer_rejected = true;
      if (read.rejected) out_.writer = read.rejected;
    }
    if (read.target_changed || read.writer_rejected) return false;
    baseline = read.final_seq;
    return true;
  }
  // Applies a probe between steps; true to go on with the next step.
  bool interstage(std::string_view step, std::string_view method) {
    const CopyProbeOutcome outcome = probe_copy_result(step, parameters_, copy_polls, *baseline);
    if (const auto* unchanged = std::get_if<copy_probe::Unchanged>(&outcome)) {
      baseline = unchanged->sequence;
      return true;
    }
    if (const auto* captured = std::get_if<copy_probe::Captured>(&outcome)) {
      log_.step([&] {
        return fmt::format("step={} result=late-hit textLen={}", step,
                           scalar_count(*captured->read.text));
      });
      take(captured->read, method);
      return false;
    }
    log_.step([&] { return fmt::format("step={} result={}", step, stop_word(outcome)); });
    mark_stop(outcome);
    return false;
  }
  void mark_stop(const CopyProbeOutcome& outcome) {
    if (const auto* rejected = std::get_if<copy_probe::WriterRejected>(&outcome)) {
      out_.writer_rejected = true;
      out_.writer = rejected->observation;
    } else if (std::holds_alternative<copy_probe::TargetChanged>(outcome)) {
      out_.target_changed = true;
    } else if (const auto* moved = std::get_if<copy_probe::ChangedUnattributed>(&outcome)) {
      out_.interstage_unstable = true;
      out_.writer = moved->observation;
    }
  }

  const std::optional<CaptureTarget>& target_;
  const SimulatedCopyContext& context_;
  CopyLog log_;
  const ClipboardBackup& backup_;
  CopyReadParameters parameters_;
  SimulatedCopyResult out_;
  std::uint32_t captured_seq_ = 0;
  std::optional<std::string> sentinel_;
  std::optional<std::uint32_t> sentinel_seq_;
  std::string focus_before_send_;
  bool seq_changed_in_insert_read_ = false;
  bool newer_after_capture_ = false;
  std::optional<std::uint32_t> current_seq_;
  std::chrono::steady_clock::time_point started_{};
};

void SimulatedCopy::install_sentinel(const ClipboardOperation& operation) {
  baseline = backup_.sequence;
  // Only over the clipboard just saved, and only where it can be written back.
  if (!backup_.content.restorable() || !context_.full_active_copy || !backup_.sequence) return;
  static std::atomic<std::uint64_t> sentinel_counter{0};
  std::string text = make_selection_sentinel(
      platform::get_current_process_id(), context_.clock->unix_ms(), sentinel_counter.fetch_add(1));
  log_clipboard_operation_stage(operation, clipboard_stage::sentinel_write_call_start);
  auto written = write_clipboard_text_if_unchanged(text, *backup_.sequence, *context_.clock);
  log_clipboard_operation_stage(operation, clipboard_stage::sentinel_write_call_returned);
  if (!written || !*written) {
    log_.step([&] {
      return fmt::format(
          "step=clipboard-sentinel scope=simulate-copy result=install-failed error={}",
          written ? std::string("superseded") : clipboard_access_display_text(written.error()));
    });
    return;
  }
  const std::uint32_t seq = platform::get_clipboard_sequence_number();
  log_.step([&] {
    return fmt::format(
        "step=clipboard-sentinel scope=simulate-copy result=installed seq={} backupFp={} "
        "sentinelFp={}",
        seq, fingerprint_or_none(backup_.content.text), clipboard_text_fingerprint(text));
  });
  sentinel_ = std::move(text);
  sentinel_seq_ = seq;
  baseline = seq;
  parameters_.sentinel = sentinel_;
  parameters_.sentinel_seq = sentinel_seq_;
}

bool SimulatedCopy::wm_copy() {
  const platform::Hwnd foreground = platform::get_foreground_window();
  if (target_ && !is_target_still_current(foreground, target_)) {
    log_.step([] {
      return std::string(
          "step=wm-copy-target result=rejected reason=target-changed-before-resolution");
    });
    out_.target_changed = true;
    return false;
  }
  const platform::Hwnd remembered_root = root_of(foreground);
  log_.step([&] {
    return fmt::format("step=wm-copy-foreground rootHwnd={} rootPid={} rootClass={}",
                       optional_hwnd_text(remembered_root), pid_of(remembered_root),
                       window_class_text(remembered_root));
  });
  started_ = context_.clock->monotonic();
  if (!baseline) return false;

  const CopyProbeOutcome before =
      probe_copy_result("wm-copy-before-send", parameters_, copy_polls, *baseline);
  if (const auto* unchanged = std::get_if<copy_probe::Unchanged>(&before)) {
    baseline = unchanged->sequence;
  } else if (const auto* captured = std::get_if<copy_probe::Captured>(&before)) {
    log_.step([&] {
      return fmt::format("step=wm-copy-before-send result=late-hit textLen={}",
                         scalar_count(*captured->read.text));
    });
    take(captured->read, "target-clipboard-late-write");
    return false;
  } else {
    const std::string_view reason = std::holds_alternative<copy_probe::WriterRejected>(before)
                                        ? "explicit-unrelated-visible-writer-surface-before-send"
                                    : std::holds_alternative<copy_probe::TargetChanged>(before)
                                        ? "target-changed-before-send"
                                        : "target-write-before-send";
    log_.step([&] { return fmt::format("step=wm-copy action=aborted reason={}", reason); });
    mark_stop(before);
    return false;
  }

  const platform::Hwnd now_foreground = platform::get_foreground_window();
  const WmCopyReceiver receiver = resolve_wm_copy_receiver(now_foreground);
  out_.wm_copy_receiver_decision = std::string(receiver.decision);
  out_.wm_copy_receiver_hwnd = receiver.receiver.value;
  if (receiver.root != remembered_root || !is_target_still_current(now_foreground, target_)) {
    log_.step([] {
      return std::string("step=wm-copy-target result=rejected reason=target-changed-before-send");
    });
    out_.wm_copy_send_result = "skipped-target-changed";
  } else {
    log_.step([&] {
      return fmt::format(
          "step=wm-copy-target result=resolved rootHwnd={} rootPid={} rootClass={} focusHwnd={} "
          "focusPid={} "
          "focusRootHwnd={} focusClass={} focusQuery={} focusQueryErrorCode={} receiverHwnd={} "
          "receiverClass={} decision={}",
          optional_hwnd_text(receiver.root), pid_of(receiver.root),
          window_class_text(receiver.root), optional_hwnd_text(receiver.focus),
          pid_of(receiver.focus),
          optional_hwnd_text(receiver.focus ? root_of(receiver.focus) : platform::Hwnd{}),
          window_class_text(receiver.focus), receiver.focus_query_error ? "error" : "ok",
          receiver.focus_query_error ? std::to_string(*receiver.focus_query_error)
                                     : std::string("none"),
          optional_hwnd_text(receiver.receiver), window_class_text(receiver.receiver),
          receiver.decision);
    });
    // Re-read right before the send: the focus may have moved meanwhile.
    const platform::Hwnd receiver_root = root_of(receiver.receiver);
    const bool receiver_still_owned = receiver.receiver && pid_of(receiver.receiver) != 0 &&
                                      receiver.root && pid_of(receiver.root) != 0 &&
                                      receiver_root == root_of(receiver.root);
    const platform::Hwnd send_foreground = platform::get_foreground_window();
    const bool still_current = root_of(send_foreground) == receiver.root &&
                               is_target_still_current(send_foreground, target_);
    if (!receiver_still_owned || !still_current) {
      log_.step([&] {
        return fmt::format(
            "step=wm-copy-send result=skipped reason=target-changed-after-resolution "
            "receiverStillOwned={} targetStillCurrent={}",
            receiver_still_owned, still_current);
      });
      out_.wm_copy_send_result = "skipped-target-changed";
    } else {
      auto sent = platform::send_message_timeout(
          receiver.receiver, platform::wm::copy, 0, 0,
          platform::smto::block | platform::smto::abortifhung, wm_copy_timeout_ms);
      out_.wm_copy_send_result = sent ? "delivered" : "timeout-or-failed";
      if (!sent) out_.wm_copy_send_error_code = sent.error().code;
      log_.step([&] {
        return fmt::format(
            "step=wm-copy-send result={} receiverHwnd={} receiverClass={} decision={} timeoutMs={} "
            "nativeErrorCode={}",
            *out_.wm_copy_send_result, optional_hwnd_text(receiver.receiver),
            window_class_text(receiver.receiver), receiver.decision, wm_copy_timeout_ms,
            out_.wm_copy_send_error_code ? std::to_string(*out_.wm_copy_send_error_code)
                                         : std::string("none"));
      });
    }
  }

  // Read whether or not the message went: the target may have copied anyway.
  CopyCandidateRead read = read_copy_candidate("wm-copy", parameters_, copy_polls, *baseline);
  const bool went_on = after_read(read);
  if (read.text) {
    log_.plain([&] {
      return fmt::format("[clipboard] WM_COPY captured {} chars", scalar_count(*read.text));
    });
    log_.step([&] {
      return fmt::format("step=wm-copy result=hit duration={} textLen={}", duration(),
                         scalar_count(*read.text));
    });
    take(std::move(read), "wm-copy");
    return false;
  }
  if (!went_on) {
    log_.step([&] {
      return fmt::format("step=wm-copy result={} duration={} textLen=0",
                         read.target_changed ? "target-changed-abort" : "clipboard-writer-rejected",
                         duration());
    });
    return false;
  }
  log_.plain([] {
    return std::string("[clipboard] WM_COPY no response, falling back to SendInput Ctrl+Insert");
  });
  log_.step(
      [&] { return fmt::format("step=wm-copy result=timeout duration={} textLen=0", duration()); });
  return interstage("wm-copy-interstage", "wm-copy");
}

bool SimulatedCopy::ctrl_insert(bool retry) {
  const std::string_view step = retry ? "ctrl-insert-retry" : "ctrl-insert";
  const std::string_view label =
      retry ? "ctrl-insert-retry-before-send" : "ctrl-insert-before-send";
  const bool still_current = verify_target_foreground(
      target_, retry ? "target changed immediately before Ctrl+Insert retry"
                     : "target changed before Ctrl+Insert fallback");
  if (!retry) {
    focus_before_send_ = describe_focus_snapshot(platform::get_foreground_window());
    log_.step([&] {
      return fmt::format("step={} focus phase=before-send {}", step, focus_before_send_);
    });
  }
  const std::uint32_t seq = platform::get_clipboard_sequence_number();
  std::string_view pre_send_stop;
  if (!still_current) {
    pre_send_stop = "target-changed-before-send";
    out_.target_changed = true;
  } else if (seq != *baseline) {
    ClipboardWriterObservation observation =
        observe_clipboard_writer(*baseline, seq, clipboard_owner_pid(), target_);
    if (classify_writer_surface(target_) == WriterSurfaceRelation::explicit_unrelated_visible) {
      pre_send_stop = "explicit-unrelated-visible-writer-surface-before-send";
      out_.writer_rejected = true;
    } else {
      pre_send_stop = "target-write-before-send";
      out_.interstage_unstable = true;
    }
    out_.writer = std::move(observation);
  } else {
    arm_keyboard_copy_debug(context_.keyboard, step, context_.diagnostic_id, chord_copy_debug_ms,
                            *context_.clock);
    bool current = !target_ || is_target_foreground(target_);
    if (target_ && current) {
      (void)sc::recover_menu_mode(platform::get_foreground_window(), label);
      current = is_target_foreground(target_);
    }
    if (!current) {
      pre_send_stop = "target-changed-during-pre-copy-menu-recovery";
      out_.target_changed = true;
    }
  }
  if (!pre_send_stop.empty()) {
    log_.step([&] { return fmt::format("step={} action=aborted reason={}", step, pre_send_stop); });
    return false;
  }

  log_.plain([&] {
    return fmt::format(
        "[selection-capture-active] step={} sendMode=extended-scancode insertScanCode=0x{:X}", step,
        insert_scan_code);
  });
  const sc::ShortcutPlan plan =
      sc::plan_shortcut_input(context_.keyboard, sc::ShortcutKey::scan_code(insert_scan_code, true),
                              true, label, context_.diagnostic_id, context_.activation);
  const auto total = static_cast<std::uint32_t>(plan.records.size());
  const std::uint32_t sent = platform::send_input(sc::as_inputs(plan.records)).inserted;
  ++out_.ctrl_insert_sends;
  accepted_last_send = sent >= 1;
  const std::string_view injection = sent == 0      ? "injection-failed"
                                     : sent < total ? "injection-partial"
                                                    : "injection-accepted";
  log_.plain([&] {
    return fmt::format("[clipboard] SendInput Ctrl+Insert{} mode=extended-scancode: {}/{} events",
                       retry ? " retry" : "", sent, total);
  });
  log_.step([&] {
    return fmt::format("step={} focus phase=after-send injectionResult={} sent={}/{} {}", step,
                       injection, sent, total,
                       describe_focus_snapshot(platform::get_foreground_window()));
  });
  bool restore_failed = false;
  if (sent >= 1) {
    const sc::ShortcutRestoreReport report =
        sc::restore_shortcut_modifiers(context_.keyboard, plan, sent, label);
    log_.plain([&] {
      return fmt::format(
          "[clipboard] diagnosticId={} restore Ctrl+Insert{} modifiers: sent={}/{} "
          "emergencySent={}/{} "
          "complete={} physical={}",
          context_.diagnostic_id, retry ? " retry" : "", report.sent, report.total,
          report.emergency_sent, report.emergency_total, report.complete,
          sc::modifier_snapshot_debug_text(report.physical));
    });
    if (!report.complete) {
      restore_failed = true;
      out_.modifier_restore_failed = true;
      log_.degraded([&] {
        return fmt::format("step={}-modifier-restore result=failed sent={}/{} emergencySent={}/{}",
                           step, report.sent, report.total, report.emergency_sent,
                           report.emergency_total);
      });
    }
  }

  // A failed modifier restore ends the read at once: the user's keys come first.
  CopyCandidateRead read =
      read_copy_candidate(step, parameters_, restore_failed ? 0 : copy_polls, *baseline);
  if (!retry) seq_changed_in_insert_read_ = read.changed;
  const bool went_on = after_read(read);
  log_.plain([&] {
    return fmt::format("[selection-capture-active] step={} focus phase=after-poll {}", step,
                       describe_focus_snapshot(platform::get_foreground_window()));
  });
  if (read.text) {
    log_.plain([&] {
      return fmt::format("[clipboard] Ctrl+Insert{} captured {} chars", retry ? " retry" : "",
                         scalar_count(*read.text));
    });
    log_.step([&] {
      return fmt::format("step={} result=hit duration={} textLen={}", step, duration(),
                         scalar_count(*read.text));
    });
    take(std::move(read), "ctrl-insert");
    return false;
  }
  // The retry has one line for every miss.
  if (!went_on && !retry) {
    log_.step([&] {
      return fmt::format("step={} result={} duration={} textLen=0", step,
                         read.target_changed ? "target-changed-abort" : "clipboard-writer-rejected",
                         duration());
    });
    return false;
  }
  if (!retry) {
    log_.plain([&] {
      return fmt::format("[clipboard] Ctrl+Insert timeout after {}ms",
                         elapsed_ms(*context_.clock, started_));
    });
  }
  log_.step([&] {
    return fmt::format("step={} result=timeout duration={} textLen=0", step, duration());
  });
  return went_on && !restore_failed;
}

bool SimulatedCopy::double_click_retry() {
  const bool pending = is_pending_double_click(context_.trigger_kind, context_.trigger_age_ms);
  const bool focus_stable =
      describe_focus_snapshot(platform::get_foreground_window()) == focus_before_send_;
  const bool target_in_front =
      verify_target_foreground(target_, "target changed before double-click pending retry");
  const std::string age =
      context_.trigger_age_ms ? fmt::format("Some({})", *context_.trigger_age_ms) : "None";
  if (!context_.active_copy_allowed || out_.modifier_restore_failed ||
      seq_changed_in_insert_read_ || !focus_stable || !target_in_front || !pending) {
    if (context_.active_copy_allowed && pending) {
      log_.plain([&] {
        return fmt::format(
            "[selection-capture-active] reason=DOUBLE_CLICK_SELECTION_PENDING retry=skipped "
            "doubleClickAgeMs={} seqChanged={} focusStable={} targetStillForeground={}",
            age, seq_changed_in_insert_read_, focus_stable, target_in_front);
      });
    }
    return false;
  }
  log_.plain([&] {
    return fmt::format(
        "[selection-capture-active] reason=DOUBLE_CLICK_SELECTION_PENDING retry=ctrl-insert "
        "doubleClickAgeMs={} retryDelayMs={} focusStable={} targetStillForeground={}",
        age, double_click_retry_delay_ms.count(), focus_stable, target_in_front);
  });
  context_.clock->sleep_for(double_click_retry_delay_ms);
  if (!verify_target_foreground(target_,
                                "target changed during double-click pending retry delay")) {
    log_.step([&] {
      return fmt::format("step=ctrl-insert-retry result=target-changed duration={} textLen=0",
                         duration());
    });
    out_.target_changed = true;
    return false;
  }
  if (!interstage("ctrl-insert-retry-interstage", "ctrl-insert")) return false;
  if (!verify_target_foreground(target_, "target changed before Ctrl+Insert retry")) {
    log_.step([] {
      return std::string("step=ctrl-insert-retry result=target-changed-before-send textLen=0");
    });
    out_.target_changed = true;
    return false;
  }
  return ctrl_insert(true);
}

void SimulatedCopy::final_sequence() {
  if (target_ && !is_target_foreground(target_)) {
    if (out_.text) {
      out_.post_capture_target_changed = true;
      current_seq_ = platform::get_clipboard_sequence_number();
      return;
    }
    out_.target_changed = true;
  }
  current_seq_ = platform::get_clipboard_sequence_number();
  if (!baseline) return;
  const std::uint32_t expected = out_.text ? captured_seq_ : *baseline;
  const CopyProbeOutcome outcome =
      probe_copy_result("final-sequence-settle", parameters_, copy_polls, expected);
  if (const auto* unchanged = std::get_if<copy_probe::Unchanged>(&outcome)) {
    current_seq_ = unchanged->sequence;
    if (unchanged->sequence == expected) return;
    log_.step([&] {
      return fmt::format(
          "step=final-sequence result=clipboard-interstage-unstable expectedSeq={} currentSeq={} "
          "detail=stable-without-readable-text",
          expected, unchanged->sequence);
    });
    if (out_.text) {
      newer_after_capture_ = true;
    } else {
      out_.interstage_unstable = true;
    }
    return;
  }
  if (const auto* captured = std::get_if<copy_probe::Captured>(&outcome)) {
    const bool replaced = !out_.text || selection_capture::trim_unicode_whitespace(*out_.text) !=
                                            *captured->read.text;
    log_.step([&] {
      return fmt::format(
          "step=final-sequence result=target-write-settled expectedSeq={} currentSeq={} textLen={} "
          "replacedEarlierCandidate={}",
          expected, captured->read.captured_seq, scalar_count(*captured->read.text), replaced);
    });
    const std::string method = out_.method.value_or("target-clipboard-late-write");
    take(captured->read, method);
    current_seq_ = captured_seq_;
    return;
  }
  current_seq_ = platform::get_clipboard_sequence_number();
  log_.step([&] {
    return fmt::format("step=final-sequence result={} expectedSeq={} currentSeq={}",
                       stop_word(outcome), expected, *current_seq_);
  });
  if (out_.text) {
    if (std::holds_alternative<copy_probe::TargetChanged>(outcome)) {
      out_.post_capture_target_changed = true;
    } else {
      newer_after_capture_ = true;
    }
  } else {
    mark_stop(outcome);
  }
}

void SimulatedCopy::restore(const ClipboardOperation& operation) {
  if (!out_.text && accepted_last_send && !out_.modifier_restore_failed && !out_.target_changed &&
      !out_.writer_rejected && !out_.interstage_unstable && context_.timeout_observer &&
      context_.timeout_observer->wanted()) {
    timeout_sample = context_.timeout_observer->take_timed_sample();
  }
  const std::uint32_t current = current_seq_.value_or(platform::get_clipboard_sequence_number());
  const ClipboardBackupContent& content = backup_.content;
  const auto line = [&](auto&& fields) {
    log_.step([&] {
      return fmt::format("step=clipboard-restore scope=active-copy result={}", fields());
    });
  };
  const bool captured = out_.text.has_value();
  auto& outcome = out_.restore_outcome;
  if (out_.post_capture_target_changed && captured) {
    line([&] {
      return fmt::format(
          "skipped reason=post-capture-target-changed captured=true currentSeq={} capturedSeq={}",
          current, captured_seq_);
    });
    outcome = restore_outcome::skipped_post_capture_target_changed;
    return;
  }
  if (newer_after_capture_ && captured) {
    line([&] {
      return fmt::format(
          "skipped reason=newer-clipboard captured=true currentSeq={} capturedSeq={}", current,
          captured_seq_);
    });
    outcome = restore_outcome::skipped_newer_clipboard;
    return;
  }
  if (captured && content.restorable() && current == captured_seq_ && !out_.writer_rejected) {
    auto restored = restore_clipboard_conditionally(current, content, context_.restore_owner,
                                                    *context_.clock, context_.trace);
    if (!restored) {
      line([&] { return fmt::format("failed error={}", restored.error()); });
      outcome = restore_outcome::failed;
    } else if (restored->superseded) {
      line([&] {
        return fmt::format("skipped reason=sequence-changed currentSeq={} capturedSeq={}",
                           restored->sequence, captured_seq_);
      });
      outcome = restore_outcome::skipped_newer_clipboard;
    } else {
      line([&] {
        return fmt::format("restored capturedSeq={} restoredSeq={}", captured_seq_,
                           restored->sequence);
      });
      outcome = restore_outcome::restored;
      out_.sequence_after = restored->sequence;
    }
    return;
  }
  if (out_.writer_rejected) {
    line([&] {
      return fmt::format("skipped reason=writer-rejected captured={} currentSeq={} capturedSeq={}",
                         captured, current, captured_seq_);
    });
    outcome = restore_outcome::skipped_unrelated_writer;
    return;
  }
  if (captured) {
    line([&] {
      return fmt::format(
          "skipped reason=sequence-changed-after-capture currentSeq={} capturedSeq={}", current,
          captured_seq_);
    });
    outcome = restore_outcome::skipped_newer_clipboard;
    return;
  }
  const std::size_t backup_len = content.text ? scalar_count(*content.text) : 0;
  if (!sentinel_ || !sentinel_seq_) {
    line([&] {
      return fmt::format(
          "skipped reason=no-captured-text-no-sentinel captured=false currentSeq={} capturedSeq={} "
          "backupLen={}",
          current, captured_seq_, backup_len);
    });
    outcome = restore_outcome::not_needed;
    return;
  }
  log_clipboard_operation_stage(operation, clipboard_stage::restore_check_read_call_start);
  auto now_text = read_clipboard_text(*context_.clock);
  log_clipboard_operation_stage(operation, clipboard_stage::restore_check_read_call_returned);
  const std::optional<std::string> read =
      now_text ? std::optional<std::string>(*now_text) : std::nullopt;
  const bool current_is_sentinel = read && trimmed_text_equals(*read, sentinel_);
  const std::string current_fp = fingerprint_or_none(read);
  const auto mismatch = [&](std::string_view reason, std::uint32_t seq) {
    line([&] {
      return fmt::format(
          "skipped reason={} captured=false currentSeq={} capturedSeq={} sentinelSeq={} "
          "currentIsSentinel={} "
          "currentFp={} backupLen={}",
          reason, seq, captured_seq_, *sentinel_seq_, current_is_sentinel, current_fp, backup_len);
    });
    outcome = restore_outcome::skipped_newer_clipboard;
  };
  if (current != *sentinel_seq_) {
    mismatch("sentinel-sequence-mismatch", current);
    return;
  }
  auto restored = restore_clipboard_conditionally(current, content, context_.restore_owner,
                                                  *context_.clock, context_.trace);
  if (!restored) {
    line([&] { return fmt::format("failed reason=sentinel-restore error={}", restored.error()); });
    outcome = restore_outcome::failed;
  } else if (restored->superseded) {
    mismatch("sequence-changed", restored->sequence);
  } else {
    line([&] {
      return fmt::format(
          "sentinel-restored captured=false currentSeq={} sentinelSeq={} backupFp={}", current,
          *sentinel_seq_, fingerprint_or_none(content.text));
    });
    outcome = restore_outcome::sentinel_restored;
    out_.sequence_after = restored->sequence;
  }
}

SimulatedCopyResult SimulatedCopy::finish() {
  out_.aborted = out_.writer_rejected || out_.target_changed || out_.interstage_unstable;
  if (out_.aborted) {
    out_.sequence_after.reset();
  } else if (!out_.sequence_after) {
    out_.sequence_after = current_seq_;
  }
  // A text without a method is never handed on.
  if (!out_.method) out_.text.reset();
  if (out_.modifier_restore_failed) {
    out_.text.reset();
    out_.method.reset();
  }
  if (!out_.aborted && !out_.text && out_.sequence_after && backup_.content.restorable())
    out_.user_clipboard = backup_.content;
  return std::move(out_);
}

}  // namespace

WmCopyReceiver resolve_wm_copy_receiver(platform::Hwnd foreground) {
  WmCopyReceiver out;
  out.root = root_of(foreground);
  out.receiver = out.root;
  const platform::ProcessId root_pid = pid_of(out.root);
  const platform::ThreadId thread =
      out.root ? platform::get_window_thread_process_id(out.root, nullptr) : 0;
  auto info = thread != 0 ? platform::get_gui_thread_info(thread)
                          : platform::Win32Result<platform::GuiThreadInfo>(
                                std::unexpected(platform::Win32Error{1400}));
  if (!info) {
    out.focus_query_error = info.error().code;
    out.decision = "foreground-root-no-focus";
    return out;
  }
  if (!info->focus) {
    out.decision = "foreground-root-no-focus";
    return out;
  }
  out.focus = info->focus;
  if (info->focus == out.root) {
    out.decision = "foreground-root-is-focused";
    return out;
  }
  if (root_of(info->focus) == out.root && root_pid != 0 && pid_of(info->focus) != 0) {
    out.receiver = info->focus;
    out.decision = "focused-child";
    return out;
  }
  out.decision = "foreground-root-rejected-focus";
  return out;
}

bool is_double_click_trigger(std::string_view trigger_kind) {
  constexpr std::string_view double_click = "double-click";
  if (trigger_kind.size() != double_click.size()) return false;
  for (std::size_t i = 0; i < double_click.size(); ++i) {
    char c = trigger_kind[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != double_click[i]) return false;
  }
  return true;
}

bool is_pending_double_click(std::string_view trigger_kind, std::optional<std::uint64_t> age_ms) {
  if (!age_ms || !is_double_click_trigger(trigger_kind)) return false;
  return *age_ms <= static_cast<std::uint64_t>(double_click_retry_window_ms.count());
}

SimulatedCopyResult simulate_copy(const std::optional<CaptureTarget>& target,
                                  const SimulatedCopyContext& context) {
  const CopyLog log(context.trace, context.diagnostic_id);
  log.plain([] {
    return fmt::format("[clipboard] simulate_copy (max_wait={})",
                       copy_poll_interval_ms.count() * copy_polls);
  });
  ClipboardOperation operation = begin_linked_clipboard_operation(
      clipboard_source::simulate_copy, context.diagnostic_id, context.trace);
  if (context.suppress_capsule_triggers) context.suppress_capsule_triggers();
  // The monitor would otherwise report our sentinel and the target's copy.
  suppress_clipboard_monitor_for_simulated_copy(*context.clock);

  auto guard = acquire_clipboard_lock(operation, *context.lock);
  if (!guard) {
    log.step([] {
      return std::string("step=copy-prepare result=not-sent reason=clipboard-lock-poisoned");
    });
    return SimulatedCopyResult{};
  }
  log_clipboard_operation_stage(operation, clipboard_stage::context_create_call_start);
  log_clipboard_operation_stage(operation, clipboard_stage::context_create_call_returned);
  const ClipboardBackup backup = read_settled_clipboard_backup(*context.clock, context.trace);
  // A copy the user's clipboard could not come back from is not made.
  if (!backup.content.restorable()) {
    log.step([] {
      return std::string("step=simulate-copy result=not-sent reason=clipboard-backup-unrestorable");
    });
    finish_clipboard_operation(std::move(operation), clipboard_outcome::empty);
    return SimulatedCopyResult{};
  }

  SimulatedCopy copy(target, context, operation, backup);
  copy.install_sentinel(operation);
  // Without a baseline nothing tells the target's copy from another write:
  // the WM_COPY step then sends nothing and ends the copy.
  if (copy.wm_copy() && copy.ctrl_insert(false)) (void)copy.double_click_retry();
  copy.final_sequence();
  copy.restore(operation);
  if (context.timeout_observer) {
    context.timeout_observer->start(
        context.diagnostic_id, "wm-copy-ctrl-insert",
        target && target->hwnd ? std::optional(static_cast<std::int64_t>(*target->hwnd))
                               : std::nullopt,
        target ? target->pid : std::nullopt, std::move(copy.timeout_sample));
  }
  SimulatedCopyResult result = copy.finish();
  finish_clipboard_operation(std::move(operation), result.modifier_restore_failed
                                                       ? clipboard_outcome::modifier_restore_failed
                                                   : result.text ? clipboard_outcome::captured
                                                                 : clipboard_outcome::empty);
  return result;
}

}  // namespace velquist_lib::commands::clipboard
