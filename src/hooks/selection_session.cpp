#include "src/hooks/selection_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "src/hooks/hook_log.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {

constexpr std::string_view selection_session_log_target = "velquist_lib::hooks::selection_session";
// The last transitions kept for diagnostics.
constexpr std::size_t kept_transitions = 64;

std::uint64_t elapsed_ms(MonotonicInstant from, MonotonicInstant to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

namespace rl = velquist_lib::runtime_logging;

void log_session(rl::SemanticLogKind kind, const std::string& text) {
  if (rl::semantic_kind_enabled(kind))
    rl::log_semantic_event_for_target(kind, selection_session_log_target, text);
}

std::string_view capture_kind_text(PointerCaptureKind kind) {
  switch (kind) {
    case PointerCaptureKind::not_observed:
      return "not-observed";
    case PointerCaptureKind::no_capture:
      return "no-capture";
    case PointerCaptureKind::captured:
      return "captured";
    case PointerCaptureKind::query_failed:
      return "query-failed";
  }
  return "not-observed";
}

std::int64_t hwnd_number(platform::Hwnd hwnd) {
  return static_cast<std::int64_t>(hwnd.value);
}

}  // namespace

std::string_view selection_session_kind_text(SelectionSessionKind kind) {
  switch (kind) {
    case SelectionSessionKind::double_click:
      return "double-click";
    case SelectionSessionKind::drag_select:
      return "drag-select";
    case SelectionSessionKind::shift_click_select:
      return "shift-click-select";
  }
  return "drag-select";
}

core::Json to_json(const SelectionSessionTrigger& trigger) {
  core::Json out = core::Json::object();
  out["kind"] = selection_session_kind_text(trigger.kind);
  out["sessionId"] = trigger.session_id;
  if (trigger.mouse_seq != 0) out["mouseSeq"] = trigger.mouse_seq;
  out["anchor"] = point_json(trigger.anchor);
  out["press"] = point_json(trigger.press);
  out["release"] = point_json(trigger.release);
  out["sourceHwnd"] = static_cast<std::int64_t>(trigger.source_window.value);
  out["sourcePid"] = trigger.source_process_id;
  out["elapsedMs"] = trigger.elapsed_ms;
  out["systemTextCursorEvidence"] = trigger.system_text_cursor_evidence;
  out["hasTextEvidence"] = trigger.has_text_evidence;
  out["requiresTextProbe"] = trigger.requires_text_probe;
  core::Json candidates = core::Json::array();
  for (auto handle : trigger.cursor_shape_candidates)
    candidates.push_back(static_cast<std::uint64_t>(handle));
  out["cursorShapeCandidates"] = std::move(candidates);
  if (trigger.uia_revision) out["uiaRevision"] = *trigger.uia_revision;
  if (trigger.uia_text) out["uiaText"] = *trigger.uia_text;
  if (trigger.uia_event_point) out["uiaEventPoint"] = point_json(*trigger.uia_event_point);
  out["reason"] = trigger.reason;
  return out;
}

CursorSample read_cursor_shape() {
  auto info = platform::get_cursor_info();
  if (!info || info->cursor == 0) return {};
  const std::uintptr_t ibeam = platform::load_cursor(platform::idc::ibeam);
  return CursorSample{
      .present = true, .text_cursor = ibeam != 0 && info->cursor == ibeam, .handle = info->cursor};
}

PointerCaptureObservation query_source_pointer_capture(const WindowIdentity& source) {
  PointerCaptureObservation out;
  if (!source.hwnd) {
    out.kind = PointerCaptureKind::query_failed;
    out.stage = "source-window";
    return out;
  }
  const platform::ThreadId thread = platform::get_window_thread_process_id(source.hwnd, nullptr);
  if (thread == 0) {
    out.kind = PointerCaptureKind::query_failed;
    out.stage = "source-thread-id";
    out.error_code = platform::error_code::invalid_window_handle;
    return out;
  }
  auto info = platform::get_gui_thread_info(thread);
  if (!info) {
    out.kind = PointerCaptureKind::query_failed;
    out.stage = "gui-thread-info";
    out.error_code = info.error().code ? (0x80070000u | (info.error().code & 0xFFFFu)) : 0;
    return out;
  }
  if (info->capture) {
    out.kind = PointerCaptureKind::captured;
    out.captured = window_identity_of(info->capture);
  } else {
    out.kind = PointerCaptureKind::no_capture;
  }
  return out;
}

SelectionSessionManager::SelectionSessionManager(InputContinuity& continuity)
    : continuity_(continuity) {}

void SelectionSessionManager::note(std::uint64_t session_id, std::string status,
                                   std::string reason) {
  if (transitions_.size() >= kept_transitions) transitions_.erase(transitions_.begin());
  transitions_.push_back(SessionTransition{session_id, std::move(status), std::move(reason)});
}

void SelectionSessionManager::begin(std::uint64_t epoch, MonotonicInstant now,
                                    SelectionSessionKind kind, platform::Point press,
                                    bool started_with_text_cursor, WindowIdentity source) {
  std::lock_guard lock(mutex_);
  if (!continuity_.is_current(epoch)) return;
  if (active_) note(active_->session_id, "rejected", "replaced-by-new-session");
  Session session;
  session.source = source;
  session.press_instant = now;
  session.session_id = next_session_id_;
  next_session_id_ = next_session_id_ + 1 == 0 ? 1 : next_session_id_ + 1;
  session.press = press;
  session.kind = kind;
  session.started_with_text_cursor = started_with_text_cursor;
  if (started_with_text_cursor) {
    session.text_cursor_evidence = true;
    session.text_cursor_point = press;
  }
  active_ = std::move(session);
  note(active_->session_id, "tracking", "mouse-down");
}

void SelectionSessionManager::record_cursor_sample(std::uint64_t epoch, platform::Point point,
                                                   const CursorSample& sample) {
  if (!sample.present) return;
  if (sample.text_cursor) {
    record_text_cursor_evidence(epoch, point);
  } else {
    record_cursor_shape_candidate(epoch, sample.handle);
  }
}

void SelectionSessionManager::record_text_cursor_evidence(std::uint64_t epoch,
                                                          platform::Point point) {
  std::lock_guard lock(mutex_);
  if (!continuity_.is_current(epoch) || !active_ || active_->text_cursor_evidence) return;
  if (active_->text_cursor_point == point) return;
  // The samples the session held before this one.
  const int samples = active_->text_cursor_point ? 1 : 0;
  active_->text_cursor_evidence = true;
  active_->text_cursor_point = point;
  note(active_->session_id, "tracking", "text-cursor-evidence");
  log_session(rl::SemanticLogKind::hot_path,
              fmt::format("[selection-session] text-cursor-evidence session={} samples={} "
                          "cursor=({}, {})",
                          active_->session_id, samples, point.x, point.y));
}

void SelectionSessionManager::record_cursor_shape_candidate(std::uint64_t epoch,
                                                            std::uintptr_t handle) {
  std::lock_guard lock(mutex_);
  if (!continuity_.is_current(epoch) || !active_ || handle == 0) return;
  auto& list = active_->candidates;
  if (std::find(list.begin(), list.end(), handle) == list.end() &&
      list.size() < max_cursor_shape_candidates) {
    list.push_back(handle);
  }
}

void SelectionSessionManager::mark_drag_threshold_met(std::uint64_t epoch) {
  std::lock_guard lock(mutex_);
  if (!continuity_.is_current(epoch) || !active_) return;
  if (!active_->drag_threshold_met) note(active_->session_id, "tracking", "drag-threshold-met");
  active_->drag_threshold_met = true;
}

std::optional<WindowIdentity> SelectionSessionManager::active_session_source(std::uint64_t epoch) {
  std::lock_guard lock(mutex_);
  if (!continuity_.is_current(epoch) || !active_) return std::nullopt;
  return active_->source;
}

SelectionSubmitResult SelectionSessionManager::submit(std::uint64_t epoch,
                                                      MonotonicInstant release_instant,
                                                      platform::Point release,
                                                      const WindowIdentity& release_window,
                                                      const PointerCaptureObservation& capture) {
  std::lock_guard lock(mutex_);
  if (!continuity_.is_current(epoch)) return {};
  if (!active_) {
    shell::log(shell::LogLevel::debug, selection_session_log_target,
               "[selection-session] no-active-session releaseHwnd=" +
                   std::to_string(static_cast<std::int64_t>(release_window.hwnd.value)) +
                   " releasePid=" + std::to_string(release_window.process_id) + " cursor=(" +
                   std::to_string(release.x) + ", " + std::to_string(release.y) + ")");
    return {};
  }
  Session session = std::move(*active_);
  active_.reset();
  const std::uint64_t elapsed = elapsed_ms(session.press_instant, release_instant);
  const bool timed_out = elapsed > static_cast<std::uint64_t>(session_timeout.count());
  const bool has_text_evidence = session.text_cursor_evidence || session.uia_text.has_value();
  const bool requires_probe =
      !has_text_evidence &&
      (session.kind == SelectionSessionKind::double_click ||
       session.kind == SelectionSessionKind::shift_click_select ||
       (session.kind == SelectionSessionKind::drag_select && session.drag_threshold_met));
  const bool window_changed = !release_window.same_window(session.source);
  const bool capture_matches =
      capture.kind == PointerCaptureKind::captured &&
      capture.captured.process_id == session.source.process_id &&
      (capture.captured.hwnd.value != 0) == (session.source.hwnd.value != 0) &&
      capture.captured.hwnd == session.source.hwnd;
  std::optional<std::string> reject;
  std::string reason = "session-submitted";
  if (window_changed) {
    if (session.kind == SelectionSessionKind::drag_select && session.text_cursor_evidence &&
        session.drag_threshold_met) {
      if (timed_out) {
        reject = "session-timeout";
      } else if (capture_matches) {
        reason = "session-submitted-outside-source-window";
      } else {
        reject = "window-changed";
      }
    } else {
      reject = timed_out ? "session-timeout" : "window-changed";
    }
  } else if (timed_out) {
    reject = "session-timeout";
  } else if (session.kind == SelectionSessionKind::drag_select && !session.drag_threshold_met) {
    reject = "drag-threshold-not-met";
  } else if (!has_text_evidence && !requires_probe) {
    reject = "not-text-selection";
  }
  const std::string_view trigger_name = selection_session_kind_text(session.kind);
  const std::size_t text_len = session.uia_text ? session.uia_text->size() : 0;
  const auto release_window_fields = [&](std::string_view stage, std::uint32_t code) {
    return fmt::format(
        "trigger={} session={} sourceHwnd={} sourcePid={} releaseHwnd={} releasePid={} "
        "pointerCapture={} "
        "capturedHwnd={} capturedPid={} sourceCaptureMatches={} captureQueryStage={} "
        "captureQueryErrorCode={} systemTextCursorEvidence={}",
        trigger_name, session.session_id, hwnd_number(session.source.hwnd),
        session.source.process_id, hwnd_number(release_window.hwnd), release_window.process_id,
        capture_kind_text(capture.kind), hwnd_number(capture.captured.hwnd),
        capture.captured.process_id, capture_matches, stage, code, session.text_cursor_evidence);
  };
  if (reject) {
    note(session.session_id, "rejected", *reject);
    if (session.kind == SelectionSessionKind::drag_select && *reject == "window-changed") {
      const bool failed = capture.kind == PointerCaptureKind::query_failed;
      log_session(
          rl::SemanticLogKind::safety_rejected,
          fmt::format("[selection-session.release-window] operation=selection-session-release "
                      "outcome=rejected "
                      "stage=release-validation reason=window-changed {} uiaTextPresent={} "
                      "movedBeyondDragThreshold={} elapsedMs={}",
                      release_window_fields(failed ? std::string_view(capture.stage) : "none",
                                            failed ? capture.error_code : 0),
                      session.uia_text.has_value(), session.drag_threshold_met, elapsed));
    } else {
      log_session(
          *reject == "drag-threshold-not-met" ? rl::SemanticLogKind::hot_path
                                              : rl::SemanticLogKind::step,
          fmt::format(
              "[selection-session] reject trigger={} session={} reason={} startedWithTextCursor={} "
              "movedBeyondDragThreshold={} sourceHwnd={} sourcePid={} releaseHwnd={} releasePid={} "
              "textLen={} elapsedMs={}",
              trigger_name, session.session_id, *reject, session.started_with_text_cursor,
              session.drag_threshold_met, hwnd_number(session.source.hwnd),
              session.source.process_id, hwnd_number(release_window.hwnd),
              release_window.process_id, text_len, elapsed));
    }
    return SelectionSubmitResult{.trigger = std::nullopt, .rejected = reject};
  }
  if (reason == "session-submitted-outside-source-window") {
    log_session(
        rl::SemanticLogKind::terminal_result,
        fmt::format(
            "[selection-session.release-window] operation=selection-session-release "
            "outcome=continued "
            "stage=release-validation reason=source-pointer-capture {} movedBeyondDragThreshold={} "
            "elapsedMs={}",
            release_window_fields("none", 0), session.drag_threshold_met, elapsed));
  }
  log_session(
      rl::SemanticLogKind::step,
      fmt::format(
          "[selection-session] emit trigger={} session={} startedWithTextCursor={} "
          "systemTextCursorEvidence={} cursorCandidateCount={} movedBeyondDragThreshold={} "
          "requiresTextProbe={} sourceHwnd={} sourcePid={} releaseHwnd={} releasePid={} textLen={} "
          "uiaRevision={} uiaEventCursorPresent={} elapsedMs={}",
          trigger_name, session.session_id, session.started_with_text_cursor,
          session.text_cursor_evidence, session.candidates.size(), session.drag_threshold_met,
          requires_probe, hwnd_number(session.source.hwnd), session.source.process_id,
          hwnd_number(release_window.hwnd), release_window.process_id, text_len,
          session.uia_revision, session.uia_event_point.has_value(), elapsed));
  SelectionSessionTrigger trigger;
  trigger.uia_revision =
      session.uia_revision ? std::optional<std::uint64_t>(session.uia_revision) : std::nullopt;
  trigger.cursor_shape_candidates = std::move(session.candidates);
  trigger.uia_text = std::move(session.uia_text);
  trigger.session_id = session.session_id;
  trigger.anchor = release;
  trigger.press = session.press;
  trigger.release = release;
  trigger.source_window = session.source.hwnd;
  trigger.source_process_id = session.source.process_id;
  trigger.elapsed_ms = elapsed;
  trigger.uia_event_point = session.uia_event_point;
  trigger.system_text_cursor_evidence = session.text_cursor_evidence;
  trigger.has_text_evidence = has_text_evidence;
  trigger.requires_text_probe = requires_probe;
  trigger.kind = session.kind;
  trigger.reason = reason;
  note(session.session_id, "triggered", reason);
  if (!requires_probe) {
    last_submitted_ = LastSubmitted{session.source,       release_instant, session.session_id,
                                    session.uia_revision, session.kind,    0};
  }
  return SelectionSubmitResult{.trigger = std::move(trigger), .rejected = std::nullopt};
}

namespace {

// Advances by one; after the largest value comes 1, never 0.
std::uint64_t next_revision(std::uint64_t revision) {
  return revision == std::numeric_limits<std::uint64_t>::max() ? 1 : revision + 1;
}

std::uint64_t whole_ms_since(MonotonicInstant from, MonotonicInstant now) {
  if (now <= from) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count());
}

}  // namespace

UiaTextEvidenceOutcome SelectionSessionManager::record_uia_text_evidence(
    std::uint64_t epoch, MonotonicInstant now, platform::Point cursor, const WindowIdentity& sender,
    std::string text) {
  std::lock_guard lock(mutex_);
  if (!continuity_.is_current(epoch)) return {};
  if (active_) {
    const std::uint64_t age = whole_ms_since(active_->press_instant, now);
    if (age > static_cast<std::uint64_t>(session_timeout.count())) {
      note(active_->session_id, "rejected", "session-timeout-before-uia");
      active_.reset();
    } else if (active_->source.same_window(sender)) {
      active_->uia_text = std::move(text);
      active_->uia_event_point = cursor;
      active_->uia_revision = next_revision(active_->uia_revision);
      note(active_->session_id, "tracking", "uia-text-recorded");
      return UiaTextEvidenceOutcome{UiaTextEvidenceOutcome::Kind::recorded, active_->kind,
                                    active_->session_id, active_->uia_revision};
    }
  }
  if (last_submitted_ &&
      whole_ms_since(last_submitted_->submitted, now) <=
          static_cast<std::uint64_t>(late_uia_evidence_window.count()) &&
      last_submitted_->source.same_window(sender)) {
    last_submitted_->late_revision = next_revision(last_submitted_->late_revision);
    note(last_submitted_->session_id, "suppressed", "uia-after-session-commit");
    return UiaTextEvidenceOutcome{UiaTextEvidenceOutcome::Kind::late, last_submitted_->kind,
                                  last_submitted_->session_id, last_submitted_->late_revision};
  }
  return {};
}

void SelectionSessionManager::cancel_on_long_press(std::uint64_t epoch) {
  std::lock_guard lock(mutex_);
  if (!continuity_.is_current(epoch) || !active_) return;
  note(active_->session_id, "cancelled", "long-press-triggered");
  active_.reset();
}

void SelectionSessionManager::reset_for_continuity() {
  std::lock_guard lock(mutex_);
  if (active_) note(active_->session_id, "cancelled", "input-continuity-broken");
  active_.reset();
  last_submitted_.reset();
}

void SelectionSessionManager::expire_stale(MonotonicInstant now) {
  std::lock_guard lock(mutex_);
  if (!active_ || now - active_->press_instant < session_cleanup_age) return;
  note(active_->session_id, "rejected", "session-timeout-cleanup");
  active_.reset();
  shell::log(shell::LogLevel::warn, selection_session_log_target,
             "[selection-session] expired stale active session");
}

bool SelectionSessionManager::has_active_session() {
  std::lock_guard lock(mutex_);
  return active_.has_value();
}

std::optional<std::uint64_t> SelectionSessionManager::last_submitted_session_id() {
  std::lock_guard lock(mutex_);
  if (!last_submitted_) return std::nullopt;
  return last_submitted_->session_id;
}

std::vector<SessionTransition> SelectionSessionManager::transitions() {
  std::lock_guard lock(mutex_);
  return transitions_;
}

void SelectionSessionManager::set_pointer_trigger_sink(PointerTriggerSink sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

void SelectionSessionManager::send_pointer_trigger(std::uint64_t epoch, std::string name,
                                                   core::Json data) {
  const std::uint64_t sequence = continuity_.next_input_sequence();
  if (!continuity_.is_current(epoch)) return;
  std::lock_guard lock(sink_mutex_);
  if (!sink_) {
    shell::log(shell::LogLevel::warn, selection_session_log_target,
               "[mouse-hook] event-send-failed event=" + name + " reason=no-receiver");
    return;
  }
  sink_(PointerTrigger{std::move(name), std::move(data), epoch, sequence});
}

}  // namespace velquist_lib::hooks
