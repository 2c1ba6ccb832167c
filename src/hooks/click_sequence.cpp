#include "src/hooks/click_sequence.h"

#include <cstdlib>

namespace velquist_lib::hooks {

namespace {

// Older or wrapped-around stamps never continue a sequence: the difference
// is taken unsigned over 64 bits.
bool continues(const ClickPress& earlier, const ClickPress& press, const ClickLimits& limits) {
  const std::uint64_t elapsed =
      static_cast<std::uint64_t>(press.time) - static_cast<std::uint64_t>(earlier.time);
  return elapsed < limits.double_click_time_ms &&
         std::abs(press.point.x - earlier.point.x) <= limits.tolerance_x &&
         std::abs(press.point.y - earlier.point.y) <= limits.tolerance_y;
}

}  // namespace

std::string_view pointer_sequence_reason_text(PointerSequenceReason reason) {
  switch (reason) {
    case PointerSequenceReason::new_sequence:
      return "new-sequence";
    case PointerSequenceReason::visible_light_window:
      return "visible-light-window";
    case PointerSequenceReason::excess_click:
      return "excess-click";
    case PointerSequenceReason::continued_click_sequence:
      return "continued-click-sequence";
  }
  return "new-sequence";
}

std::string_view left_press_decision_text(LeftPressDecision decision) {
  switch (decision) {
    case LeftPressDecision::light_window_skip:
      return "light-window-skip";
    case LeftPressDecision::modifier_shortcut:
      return "modifier-shortcut";
    case LeftPressDecision::shift_click_select:
      return "shift-click-select";
    case LeftPressDecision::triple_click:
      return "triple-click";
    case LeftPressDecision::double_click:
      return "double-click";
    case LeftPressDecision::press:
      return "press";
  }
  return "press";
}

ClickObservation track_click_sequence(ClickTracker& tracker, const ClickPress& press,
                                      const ClickLimits& limits, bool light_window_visible,
                                      bool text_cursor) {
  ClickObservation observation;
  observation.press = press;
  observation.text_cursor = text_cursor;
  if (!text_cursor && tracker.excess_anchor && continues(*tracker.excess_anchor, press, limits)) {
    observation.reason = PointerSequenceReason::continued_click_sequence;
    observation.click_count = 2;
  } else if (tracker.last_press && continues(*tracker.last_press, press, limits)) {
    const unsigned next = tracker.click_count >= 255 ? 255u : tracker.click_count + 1u;
    observation.click_count = static_cast<std::uint8_t>(next < 2 ? 2 : next);
    observation.reason = observation.click_count > 3
                             ? PointerSequenceReason::excess_click
                             : PointerSequenceReason::continued_click_sequence;
    if (text_cursor) tracker.sequence_saw_text_cursor = true;
  } else {
    observation.click_count = 1;
    observation.reason = light_window_visible ? PointerSequenceReason::visible_light_window
                                              : PointerSequenceReason::new_sequence;
    tracker.sequence_started_with_text_cursor = text_cursor;
    tracker.sequence_saw_text_cursor = text_cursor;
  }
  switch (observation.reason) {
    case PointerSequenceReason::new_sequence:
    case PointerSequenceReason::continued_click_sequence:
      tracker.excess_anchor.reset();
      break;
    case PointerSequenceReason::excess_click:
      tracker.excess_anchor = press;
      break;
    case PointerSequenceReason::visible_light_window:
      if (text_cursor) {
        tracker.excess_anchor.reset();
      } else {
        tracker.excess_anchor = press;
      }
      break;
  }
  observation.became_excess_anchor = tracker.excess_anchor.has_value() &&
                                     tracker.excess_anchor->time == press.time &&
                                     tracker.excess_anchor->point == press.point;
  tracker.click_count = observation.click_count;
  observation.sequence_started_with_text_cursor = tracker.sequence_started_with_text_cursor;
  observation.sequence_saw_text_cursor = tracker.sequence_saw_text_cursor;
  return observation;
}

LeftPressDecision decide_left_press(ClickTracker& tracker, const ClickObservation& observation,
                                    const LeftPressContext& context) {
  const auto clear_sequence = [&] {
    tracker.last_press.reset();
    tracker.click_count = 0;
    tracker.sequence_started_with_text_cursor = false;
    tracker.sequence_saw_text_cursor = false;
  };
  const std::uint8_t m = context.modifiers;
  const bool double_count = observation.click_count >= 2;
  const bool shortcut_for_click =
      m != 0 && has_bit(context.active_left_button_shortcuts, double_count ? 16u + m : m);
  const bool double_shortcut = m != 0 && has_bit(context.active_left_button_shortcuts, 16u + m);
  const auto by_count = [&] {
    tracker.last_press = observation.press;
    if (observation.click_count == 2) return LeftPressDecision::double_click;
    if (observation.click_count == 3 && tracker.sequence_saw_text_cursor)
      return LeftPressDecision::triple_click;
    return LeftPressDecision::press;
  };
  const auto shortcut = [&] {
    if (double_count) {
      clear_sequence();
    } else {
      tracker.last_press = observation.press;
      tracker.click_count = 1;
      tracker.sequence_started_with_text_cursor = observation.text_cursor;
      tracker.sequence_saw_text_cursor = observation.text_cursor;
    }
    return LeftPressDecision::modifier_shortcut;
  };
  if (context.starts_on_light_window) {
    clear_sequence();
    return LeftPressDecision::light_window_skip;
  }
  if (m & mouse_modifier::shift) {
    if (!context.shortcut_matching_paused) {
      if (shortcut_for_click) return shortcut();
      if (double_shortcut) return by_count();
    }
    clear_sequence();
    return LeftPressDecision::shift_click_select;
  }
  if (!context.shortcut_matching_paused && shortcut_for_click) return shortcut();
  return by_count();
}

}  // namespace velquist_lib::hooks
