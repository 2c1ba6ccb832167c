#include "src/hooks/light_window.h"

#include <algorithm>
#include <limits>
#include <string>

#include "src/hooks/hook_log.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {

constexpr std::string_view trace_head =
    "surface=mini-panel windowLabel=light source=windows-mouse-hook "
    "lifecycleVersion=not-applicable ";

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Handles travel to the pages as signed integers.
std::int64_t optional_handle_number(std::optional<platform::Hwnd> hwnd) {
  return hwnd ? static_cast<std::int64_t>(hwnd->value) : 0;
}

std::optional<std::string_view> dismiss_reason_for(std::uint32_t message) {
  switch (message) {
    case platform::wm::rbuttondown:
      return "right-button";
    case platform::wm::mbuttondown:
      return "middle-button";
    case platform::wm::xbuttondown:
      return "x-button";
    case platform::wm::mousewheel:
    case platform::wm::mousehwheel:
      return "wheel";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string_view light_window_point_hit_text(LightWindowPointHit hit) {
  switch (hit) {
    case LightWindowPointHit::window_identity:
      return "window-identity";
    case LightWindowPointHit::window_bounds:
      return "window-bounds";
    case LightWindowPointHit::outside:
      return "outside";
  }
  return "outside";
}

std::string_view light_window_input_disposition_text(LightWindowInputDisposition disposition) {
  switch (disposition) {
    case LightWindowInputDisposition::dismiss_outside:
      return "dismiss-outside";
    case LightWindowInputDisposition::protect_inside_light_window:
      return "protect-inside-light-window";
    case LightWindowInputDisposition::pass_through:
      return "pass-through";
  }
  return "pass-through";
}

void log_light_window_probe(std::string_view phase, std::uint64_t mouse_seq,
                            std::string_view reason, const LightWindowProbe& probe) {
  std::string rect = "none";
  if (probe.rect) {
    rect = std::to_string(probe.rect->left) + "," + std::to_string(probe.rect->top) + "," +
           std::to_string(probe.rect->right) + "," + std::to_string(probe.rect->bottom);
  }
  mouse_trace_line(
      "[mouse] light-window-probe " + std::string(trace_head) +
      "outcome=observed phase=" + std::string(phase) + " mouse_seq=" + std::to_string(mouse_seq) +
      " reason=" + std::string(reason) + " visible=" + (probe.visible ? "true" : "false") +
      " hit=" + std::string(light_window_point_hit_text(probe.hit)) +
      " cursor=" + point_text(probe.point) +
      " source_hwnd=" + std::to_string(optional_handle_number(probe.source_hwnd)) +
      " source_pid=" + std::to_string(probe.source_pid) +
      " light_hwnd=" + std::to_string(optional_handle_number(probe.light_hwnd)) +
      " light_pid=" + std::to_string(probe.light_pid) +
      " identity_match=" + (probe.identity_match ? "true" : "false") + " rect=" + rect);
}

WindowIdentity LightWindowProbe::source() const {
  if (!source_hwnd) return {};
  return WindowIdentity{true, *source_hwnd, source_pid};
}

LightWindowProbe probe_light_window_at(const CapsuleWindowSource& capsule, platform::Point point) {
  LightWindowProbe probe;
  probe.point = point;
  const platform::Hwnd capsule_window = capsule ? capsule() : platform::Hwnd{};
  probe.visible = capsule_window && platform::is_window_visible(capsule_window);
  if (probe.visible) {
    auto client = platform::get_client_rect(capsule_window);
    auto origin = platform::client_to_screen(capsule_window, platform::Point{0, 0});
    if (client && origin) {
      const platform::Rect screen{
          saturating_add(client->left, origin->x), saturating_add(client->top, origin->y),
          saturating_add(client->right, origin->x), saturating_add(client->bottom, origin->y)};
      if (!screen.empty()) probe.rect = screen;
    }
  }
  const WindowIdentity under = window_identity_at_point(point);
  if (under.present) {
    probe.source_hwnd = under.hwnd;
    probe.source_pid = under.process_id;
  }
  if (capsule_window) {
    const WindowIdentity light = window_identity_of(capsule_window);
    probe.light_hwnd = light.hwnd;
    probe.light_pid = light.process_id;
    probe.identity_match = under.present && under.hwnd == light.hwnd;
  }
  if (probe.visible && probe.rect) {
    if (probe.rect->contains(point)) {
      probe.hit = probe.identity_match ? LightWindowPointHit::window_identity
                                       : LightWindowPointHit::window_bounds;
    }
  } else if (probe.identity_match) {
    probe.hit = LightWindowPointHit::window_identity;
  }
  return probe;
}

LightWindowInputDisposition classify_light_window_disposition(
    const LightWindowProbe& probe, std::string_view pointer_sequence_reason) {
  if (!probe.outside()) {
    return probe.visible ? LightWindowInputDisposition::protect_inside_light_window
                         : LightWindowInputDisposition::pass_through;
  }
  return probe.visible && pointer_sequence_reason != "new-sequence"
             ? LightWindowInputDisposition::dismiss_outside
             : LightWindowInputDisposition::pass_through;
}

LightWindowEvents::LightWindowEvents(const core::Clock& clock, InputContinuity& continuity,
                                     MouseEventQueue& queue, MouseSequences& sequences,
                                     CapsuleWindowSource capsule)
    : clock_(clock),
      continuity_(continuity),
      queue_(queue),
      sequences_(sequences),
      capsule_(std::move(capsule)) {}

void LightWindowEvents::classify_light_window_pointer_input(
    std::uint64_t epoch, std::uint64_t mouse_seq, platform::Point point,
    const LightWindowProbe& probe, bool started_with_text_cursor, std::uint8_t click_count,
    std::string_view reason) {
  const auto disposition = classify_light_window_disposition(probe, reason);
  core::Json payload = core::Json::object();
  payload["x"] = point.x;
  payload["y"] = point.y;
  payload["mouse_seq"] = mouse_seq;
  payload["emitted_at_ms"] = std::max<std::int64_t>(clock_.unix_ms(), 0);
  payload["source_hwnd"] = optional_handle_number(probe.source_hwnd);
  payload["source_pid"] = probe.source_pid;
  payload["started_with_text_cursor"] = started_with_text_cursor;
  payload["started_on_capsule"] = probe.visible && !probe.outside();
  payload["light_window_input_disposition"] = light_window_input_disposition_text(disposition);
  payload["light_window_point_hit"] = light_window_point_hit_text(probe.hit);
  payload["click_count"] = click_count;
  payload["pointer_sequence_reason"] = reason;
  queue_.queue_mouse_event(epoch, light_window_pointer_sequence_start_event, std::move(payload));
}

void LightWindowEvents::emit_light_window_dismiss(std::uint64_t epoch, std::uint64_t mouse_seq,
                                                  platform::Point point, std::string_view reason) {
  const std::uint64_t latest = sequences_.latest.load();
  const WindowIdentity under = window_identity_at_point(point);
  core::Json payload = core::Json::object();
  payload["x"] = point.x;
  payload["y"] = point.y;
  payload["mouse_seq"] = mouse_seq;
  payload["latest_mouse_seq"] = latest;
  payload["emitted_at_ms"] = std::max<std::int64_t>(clock_.unix_ms(), 0);
  payload["source"] = "mouse";
  payload["reason"] = reason;
  payload["source_hwnd"] = under.present ? static_cast<std::int64_t>(under.hwnd.value) : 0;
  payload["source_pid"] = under.process_id;
  queue_.queue_mouse_event(epoch, light_window_dismiss_event, std::move(payload));
}

void LightWindowEvents::check_light_window_dismiss(std::uint64_t epoch, std::uint64_t mouse_seq,
                                                   platform::Point point, std::string_view reason) {
  const LightWindowProbe probe = probe_light_window_at(capsule_, point);
  log_light_window_probe("dismiss-check", mouse_seq, reason, probe);
  if (probe.outside()) {
    emit_light_window_dismiss(epoch, mouse_seq, point, reason);
    return;
  }
  mouse_trace_line("[mouse] skip light-window-dismiss " + std::string(trace_head) +
                   "decision=skip reason=capsule-window mouse_seq=" + std::to_string(mouse_seq) +
                   " point_hit=" + std::string(light_window_point_hit_text(probe.hit)) +
                   " dismiss_reason=" + std::string(reason) + " point=" + point_text(point));
}

void LightWindowEvents::start_delayed_light_window_dismiss(std::uint64_t epoch,
                                                           std::uint64_t mouse_seq,
                                                           platform::Point point) {
  if (!continuity_.is_current(epoch)) return;
  const auto delay = std::chrono::milliseconds(platform::get_double_click_time());
  std::lock_guard lock(delayed_mutex_);
  delayed_.push_back(DelayedDismiss{clock_.monotonic() + delay, epoch, mouse_seq, point});
}

std::optional<MonotonicInstant> LightWindowEvents::next_delayed_dismiss_due() {
  std::lock_guard lock(delayed_mutex_);
  std::optional<MonotonicInstant> earliest;
  for (const auto& pending : delayed_) {
    if (!earliest || pending.due < *earliest) earliest = pending.due;
  }
  return earliest;
}

void LightWindowEvents::run_due_dismisses() {
  std::vector<DelayedDismiss> due;
  {
    std::lock_guard lock(delayed_mutex_);
    const auto now = clock_.monotonic();
    auto split =
        std::stable_partition(delayed_.begin(), delayed_.end(),
                              [now](const DelayedDismiss& pending) { return pending.due > now; });
    due.assign(split, delayed_.end());
    delayed_.erase(split, delayed_.end());
  }
  for (const auto& pending : due) {
    if (!continuity_.is_current(pending.epoch)) continue;
    const std::string skipped = "[mouse] skip delayed light-window-dismiss " +
                                std::string(trace_head) + "outcome=cancelled reason=";
    if (sequences_.latest.load() > pending.mouse_seq) {
      mouse_trace_line(skipped +
                       "later-mouse-sequence mouse_seq=" + std::to_string(pending.mouse_seq));
      continue;
    }
    if (sequences_.last_trigger.load() > pending.mouse_seq) {
      mouse_trace_line(skipped + "later-trigger mouse_seq=" + std::to_string(pending.mouse_seq));
      continue;
    }
    check_light_window_dismiss(pending.epoch, pending.mouse_seq, pending.point,
                               delayed_dismiss_reason);
  }
}

void LightWindowEvents::forget_delayed_dismisses() {
  std::lock_guard lock(delayed_mutex_);
  delayed_.clear();
}

bool LightWindowEvents::skip_light_window_mouse_input(std::uint64_t epoch, std::uint32_t message,
                                                      platform::Point point) {
  const auto reason = dismiss_reason_for(message);
  if (!reason) return false;
  const LightWindowProbe probe = probe_light_window_at(capsule_, point);
  if (!probe.visible) return false;
  if (probe.outside()) {
    emit_light_window_dismiss(epoch, sequences_.take(), point, *reason);
    return true;
  }
  mouse_trace_line("[mouse] skip light-window mouse input reason=light-window point_hit=" +
                   std::string(light_window_point_hit_text(probe.hit)) +
                   " point=" + point_text(point));
  return true;
}

}  // namespace velquist_lib::hooks
