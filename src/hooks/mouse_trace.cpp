#include "src/hooks/mouse_trace.h"

#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "src/hooks/hook_log.h"

namespace velquist_lib::hooks {

namespace {

std::string delta_text(platform::Point from, platform::Point to) {
  return fmt::format("{},{}", std::abs(static_cast<std::int64_t>(to.x) - from.x),
                     std::abs(static_cast<std::int64_t>(to.y) - from.y));
}

// Handles are written as the signed numbers the pages receive.
std::int64_t handle_number(platform::Hwnd hwnd) {
  return static_cast<std::int64_t>(hwnd.value);
}

std::int64_t handle_number(const WindowIdentity& window) {
  return window.present ? handle_number(window.hwnd) : 0;
}

// Code points of a UTF-8 text.
std::size_t text_length(const std::string& text) {
  std::size_t length = 0;
  for (const char byte : text) length += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return length;
}

}  // namespace

void trace_left_down(const LeftDownTrace& press) {
  const ClickObservation& seen = press.observation;
  const LightWindowProbe& probe = press.probe;
  mouse_trace_line(fmt::format(
      "[mouse] left-down surface=mini-panel windowLabel=light source=windows-mouse-hook "
      "lifecycleVersion=not-applicable outcome=observed mouse_seq={} startedWithTextCursor={} "
      "rawClickCount={} clickCount={} pointerStart={} closeOnly={} startedOnLightWindow={} "
      "pointHit={} lightVisible={} cursor={} sourceHwnd={} sourcePid={}",
      press.mouse_seq, seen.text_cursor, seen.click_count, seen.click_count,
      pointer_sequence_reason_text(seen.reason), seen.became_excess_anchor, !probe.outside(),
      light_window_point_hit_text(probe.hit), probe.visible, point_text(seen.press.point),
      probe.source_hwnd ? handle_number(*probe.source_hwnd) : 0, probe.source_pid));
}

void trace_left_down_modifiers(const LeftDownModifiersTrace& press) {
  const std::uint8_t m = press.modifiers;
  const bool shift = (m & mouse_modifier::shift) != 0;
  const bool double_count = press.click_count >= 2;
  const bool for_click =
      m != 0 && has_bit(press.active_left_button_shortcuts, double_count ? 16u + m : m);
  const bool shift_double = shift && has_bit(press.active_left_button_shortcuts, 16u + m);
  const bool shift_click_candidate =
      shift && (press.shortcut_paused || (!for_click && !shift_double));
  mouse_trace_line(fmt::format(
      "[mouse] left-down-modifiers mouse_seq={} modifierBits={} ctrlDown={} altDown={} "
      "shiftDown={} shortcutPaused={} shortcutButton={} activeButtonShortcut={} "
      "activeShiftDoubleShortcut={} shiftClickCandidate={}",
      press.mouse_seq, m, (m & mouse_modifier::ctrl) != 0, (m & mouse_modifier::alt) != 0, shift,
      press.shortcut_paused, double_count ? "double-left" : "left", for_click, shift_double,
      shift_click_candidate));
}

void trace_skip_global_pointer_trigger(std::uint64_t mouse_seq, std::uint8_t click_count) {
  mouse_trace_line(fmt::format(
      "[mouse] skip global pointer trigger reason=light-window mouse_seq={} clickCount={}",
      mouse_seq, click_count));
}

void trace_begin_shift_click_select(std::uint64_t mouse_seq, std::uint8_t modifiers,
                                    bool started_with_text_cursor, const WindowIdentity& source) {
  mouse_trace_line(fmt::format(
      "[mouse] begin shift-click-select mouse_seq={} modifierBits={} startedWithTextCursor={} "
      "sourceHwnd={} sourcePid={}",
      mouse_seq, modifiers, started_with_text_cursor, handle_number(source), source.process_id));
}

void trace_drag_threshold_met(const DragThresholdTrace& drag) {
  mouse_trace_line(fmt::format(
      "[mouse] drag-threshold-met mouse_seq={} start={} cursor={} delta={} threshold={} "
      "textCursorEvidence={} startedWithTextCursor={}",
      drag.mouse_seq, point_text(drag.start), point_text(drag.cursor),
      delta_text(drag.start, drag.cursor), point_text(drag.threshold), drag.text_cursor_evidence,
      drag.started_with_text_cursor));
}

void trace_left_up(const LeftUpTrace& release) {
  mouse_trace_line(fmt::format(
      "[mouse] left-up mouse_seq={} shouldSubmit={} startedWithTextCursor={} wasDragging={} "
      "wasDoubleClick={} longPressTriggered={} start={} release={} delta={} threshold={} "
      "releaseHwnd={} releasePid={}",
      release.mouse_seq, release.should_submit, release.started_with_text_cursor,
      release.was_dragging, release.was_double_click, release.long_press_triggered,
      point_text(release.start), point_text(release.release),
      delta_text(release.start, release.release), point_text(release.threshold),
      handle_number(release.release_window), release.release_window.process_id));
}

void trace_selection_submit_emit(std::uint64_t mouse_seq, const SelectionSessionTrigger& trigger,
                                 platform::Point cursor) {
  mouse_trace_line(fmt::format(
      "[mouse] selection-submit emit mouse_seq={} trigger={} session={} "
      "hasTextSelectionProof={} requiresTextProbe={} textLen={} cursor={} anchor={} release={} "
      "sourceHwnd={} sourcePid={}",
      mouse_seq, selection_session_kind_text(trigger.kind), trigger.session_id,
      trigger.has_text_evidence, trigger.requires_text_probe,
      trigger.uia_text ? text_length(*trigger.uia_text) : 0, point_text(cursor),
      point_text(trigger.anchor), point_text(trigger.release), handle_number(trigger.source_window),
      trigger.source_process_id));
}

void trace_selection_submit_reject(std::uint64_t mouse_seq, std::string_view reason,
                                   bool started_with_text_cursor, platform::Point cursor,
                                   const WindowIdentity& release_window) {
  mouse_trace_line(
      fmt::format("[mouse] selection-submit reject mouse_seq={} reason={} startedWithTextCursor={} "
                  "cursor={} releaseHwnd={} releasePid={}",
                  mouse_seq, reason, started_with_text_cursor, point_text(cursor),
                  handle_number(release_window), release_window.process_id));
}

void trace_selection_submit_no_active_session(std::uint64_t mouse_seq, platform::Point cursor,
                                              const WindowIdentity& release_window) {
  mouse_trace_line(fmt::format(
      "[mouse] selection-submit no-active-session mouse_seq={} cursor={} releaseHwnd={} "
      "releasePid={}",
      mouse_seq, point_text(cursor), handle_number(release_window), release_window.process_id));
}

void trace_skip_long_press(std::uint64_t mouse_seq, platform::Point point) {
  mouse_trace_line(
      fmt::format("[mouse] skip long-press mouse_seq={} reason=capsule-window point={}", mouse_seq,
                  point_text(point)));
}

void trace_long_press_trigger(std::uint64_t mouse_seq, platform::Point point) {
  mouse_trace_line(fmt::format("[mouse] long-press trigger mouse_seq={} point={}", mouse_seq,
                               point_text(point)));
}

}  // namespace velquist_lib::hooks
