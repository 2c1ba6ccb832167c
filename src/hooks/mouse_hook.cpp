#include "src/hooks/mouse_hook.h"

#include <cstdlib>
#include <string>

#include "src/hooks/hook_log.h"
#include "src/hooks/mouse_trace.h"
#include "src/platform/windowing.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {

platform::LResult pass_on(std::int32_t code, platform::WParam message,
                          const platform::MsLlHookStruct& info) {
  return platform::call_next_hook_ex(platform::Hhook{}, code, message,
                                     reinterpret_cast<platform::LParam>(&info));
}

core::Json mouse_trigger_json(bool double_left, int button, std::uint8_t modifiers) {
  core::Json names = core::Json::array();
  if (modifiers & mouse_modifier::ctrl) names.push_back("Ctrl");
  if (modifiers & mouse_modifier::win) names.push_back("Meta");
  if (modifiers & mouse_modifier::alt) names.push_back("Alt");
  if (modifiers & mouse_modifier::shift) names.push_back("Shift");
  core::Json trigger = core::Json::object();
  if (double_left) {
    trigger["button"] = "double-left";
  } else {
    trigger["button"] = button;
  }
  trigger["kind"] = "mouse";
  trigger["modifiers"] = std::move(names);
  return trigger;
}

constexpr std::uint32_t xbutton1 = 1;
constexpr std::uint32_t xbutton2 = 2;

}  // namespace

std::string_view mouse_gesture_kind_text(MouseGestureKind kind) {
  switch (kind) {
    case MouseGestureKind::double_click:
      return "double-click";
    case MouseGestureKind::drag_select:
      return "drag-select";
    case MouseGestureKind::triple_click:
      return "triple-click";
    case MouseGestureKind::shift_click_select:
      return "shift-click-select";
    case MouseGestureKind::long_press:
      return "long-press";
  }
  return "double-click";
}

MouseHook::MouseHook(const core::Clock& clock, InputContinuity& continuity,
                     KeyboardModifierState& modifiers, SelectionSessionManager& sessions,
                     HookCounters& counters, CapsuleWindowSource capsule)
    : clock_(clock),
      continuity_(continuity),
      modifiers_(modifiers),
      sessions_(sessions),
      counters_(counters),
      capsule_(std::move(capsule)),
      queue_(continuity),
      light_(clock, continuity, queue_, sequences_, capsule_) {}

void MouseHook::set_timer_armed_listener(std::function<void()> listener) {
  timer_armed_ = std::move(listener);
}

void MouseHook::set_long_press_enabled(std::function<bool()> enabled) {
  std::lock_guard lock(sink_mutex_);
  long_press_enabled_ = std::move(enabled);
}

MouseHookState MouseHook::state() {
  std::lock_guard lock(state_mutex_);
  return state_;
}

void MouseHook::emit(std::string_view event, std::uint64_t epoch, core::Json payload) {
  queue_.queue_mouse_event(epoch, event, std::move(payload));
}

platform::LResult MouseHook::handle(std::int32_t code, platform::WParam message,
                                    const platform::MsLlHookStruct& info) {
  if (code < 0) return pass_on(code, message, info);
  counters_.hook_event_counter.fetch_add(1);
  const std::uint64_t epoch = continuity_.epoch();
  if (!continuity_.is_open() || !continuity_.is_current(epoch)) return pass_on(code, message, info);
  switch (message) {
    case platform::wm::mousemove:
      on_move(info, epoch);
      break;
    case platform::wm::lbuttondown:
    case platform::wm::lbuttonup: {
      const bool release = message == platform::wm::lbuttonup;
      bool swallow = false;
      if (release_suppressed(release, epoch, swallow))
        return swallow ? 1 : pass_on(code, message, info);
      if (release) {
        const platform::LResult answer = on_release(info, epoch);
        if (delayed_dismiss_armed_.exchange(false) && timer_armed_) timer_armed_();
        if (answer != 0) return 1;
      } else {
        const platform::LResult answer = on_press(info, epoch);
        // Told outside the state lock: the timer thread takes it inside its own.
        if (long_press_armed_.exchange(false) && timer_armed_) timer_armed_();
        if (answer != 0) return 1;
      }
      break;
    }
    case platform::wm::rbuttondown:
      on_other_button(static_cast<std::uint32_t>(message), info.pt, 2, epoch);
      break;
    case platform::wm::mbuttondown:
      on_other_button(static_cast<std::uint32_t>(message), info.pt, 3, epoch);
      break;
    case platform::wm::xbuttondown: {
      const std::uint32_t which = info.mouse_data >> 16;
      if (which == xbutton1 || which == xbutton2) {
        on_other_button(static_cast<std::uint32_t>(message), info.pt, which == xbutton1 ? 4 : 5,
                        epoch);
      } else if (!light_.skip_light_window_mouse_input(epoch, static_cast<std::uint32_t>(message),
                                                       info.pt)) {
        shell::log(shell::LogLevel::trace, mouse_log_target,
                   "[mouse] skip x-button shortcut reason=unknown-button mouse_data=" +
                       std::to_string(info.mouse_data));
      }
      break;
    }
    case platform::wm::mousewheel:
    case platform::wm::mousehwheel:
      (void)light_.skip_light_window_mouse_input(epoch, static_cast<std::uint32_t>(message),
                                                 info.pt);
      break;
    default:
      break;
  }
  return pass_on(code, message, info);
}

bool MouseHook::release_suppressed(bool release, std::uint64_t epoch, bool& swallow) {
  std::lock_guard lock(suppression_mutex_);
  if (!left_release_suppression_) return false;
  if (!continuity_.is_current(epoch)) return true;
  if (release) {
    left_release_suppression_ = false;
    swallow = suppress_left_button_.exchange(false);
  } else {
    swallow = suppress_left_button_.load();
  }
  return true;
}

void MouseHook::on_other_button(std::uint32_t message, platform::Point point, int button,
                                std::uint64_t epoch) {
  if (light_.skip_light_window_mouse_input(epoch, message, point)) return;
  const std::string text = "MB" + std::to_string(button);
  if (shortcut_matching_paused_.load()) {
    shell::log(shell::LogLevel::trace, mouse_log_target,
               "[mouse] shortcut matching paused, skip " + text);
    return;
  }
  const std::uint8_t modifiers = read_mouse_modifiers();
  const platform::Point cursor = cursor_position();
  if (!probe_light_window_at(capsule_, cursor).outside()) {
    shell::log(shell::LogLevel::trace, mouse_log_target,
               "[mouse] skip shortcut reason=light-window shortcut=" + text);
    return;
  }
  shell::log(shell::LogLevel::trace, mouse_log_target,
             "[mouse] queue mouse-button-pressed: " + text);
  core::Json payload = core::Json::object();
  payload["trigger"] = mouse_trigger_json(false, button, modifiers);
  payload["cursor"] = point_json(cursor);
  emit(mouse_button_pressed_event, epoch, std::move(payload));
}

std::uint8_t MouseHook::read_mouse_modifiers() {
  const bool ctrl = is_ctrl_down();
  const bool alt = is_alt_down();
  bool shift = is_shift_down();
  const bool win = is_meta_down();
  const ModifierState state =
      modifiers_.read_modifier_state(LogicalModifiers{ctrl, shift, alt}, "mouse-hook");
  if (state.shift && state.shift_bridged) shift = true;
  return static_cast<std::uint8_t>(
      (ctrl ? mouse_modifier::ctrl : 0) | (alt ? mouse_modifier::alt : 0) |
      (shift ? mouse_modifier::shift : 0) | (win ? mouse_modifier::win : 0));
}

void MouseHook::emit_shortcut(std::string_view button, std::uint8_t modifiers,
                              platform::Point point, std::uint64_t epoch) {
  shell::log(shell::LogLevel::trace, mouse_log_target,
             std::string(button == "DblLButton" ? "[mouse] modifier+double-click shortcut: "
                                                : "[mouse] modifier+click shortcut: ") +
                 std::string(button));
  core::Json payload = core::Json::object();
  payload["trigger"] = mouse_trigger_json(button == "DblLButton", 1, modifiers);
  payload["cursor"] = point_json(point);
  emit(mouse_button_pressed_event, epoch, std::move(payload));
}

platform::LResult MouseHook::on_press(const platform::MsLlHookStruct& info, std::uint64_t epoch) {
  const platform::Point p = info.pt;
  const std::uint64_t seq = sequences_.take();
  sequences_.latest.store(seq);
  const CursorSample cursor = read_cursor_shape();
  const LightWindowProbe probe = probe_light_window_at(capsule_, p);
  const auto now = clock_.monotonic();
  const std::uint8_t modifiers = read_mouse_modifiers();

  std::lock_guard lock(state_mutex_);
  if (!continuity_.is_current(epoch)) return 0;
  auto& state = state_;
  state.pressed_at = now;
  state.mouse_seq = seq;
  state.started_with_text_cursor = cursor.text_cursor;
  state.long_press_triggered = false;
  ClickLimits limits;
  limits.double_click_time_ms = platform::get_double_click_time();
  limits.tolerance_x = platform::get_system_metrics(platform::sm::cxdoubleclk) / 2;
  limits.tolerance_y = platform::get_system_metrics(platform::sm::cydoubleclk) / 2;
  const ClickObservation observation = track_click_sequence(
      state.click_tracker, ClickPress{info.time, p}, limits, probe.visible, cursor.text_cursor);
  const std::string_view reason = pointer_sequence_reason_text(observation.reason);
  if (observation.reason != PointerSequenceReason::continued_click_sequence) {
    state.sequence_start_cursor = cursor.present && !cursor.text_cursor
                                      ? std::optional<std::uintptr_t>(cursor.handle)
                                      : std::nullopt;
  }
  log_light_window_probe("left-down", seq, reason, probe);
  trace_left_down(LeftDownTrace{seq, observation, probe});
  if (observation.reason != PointerSequenceReason::continued_click_sequence) {
    light_.classify_light_window_pointer_input(epoch, seq, p, probe, cursor.text_cursor,
                                               observation.click_count, reason);
  } else {
    shell::log(shell::LogLevel::trace, mouse_log_target,
               "[mouse] skip pointer-sequence-start mouse_seq=" + std::to_string(seq) +
                   " clickCount=" + std::to_string(observation.click_count) +
                   " reason=continued-click-sequence");
  }
  LeftPressContext context;
  context.starts_on_light_window = !probe.outside();
  context.modifiers = modifiers;
  context.shortcut_matching_paused = shortcut_matching_paused_.load();
  context.active_left_button_shortcuts = active_left_button_shortcuts_.load();
  trace_left_down_modifiers(LeftDownModifiersTrace{seq, modifiers, observation.click_count,
                                                   context.shortcut_matching_paused,
                                                   context.active_left_button_shortcuts});
  const LeftPressDecision decision = decide_left_press(state.click_tracker, observation, context);
  last_decision_ = decision;

  const auto track_press = [&] {
    state.mouse_seq = seq;
    state.left_down = true;
    state.drag_threshold_met = false;
    state.double_click = false;
    state.press_point = p;
    state.started_with_text_cursor = cursor.text_cursor;
  };
  const auto track_double = [&] {
    state.mouse_seq = seq;
    state.left_down = true;
    state.double_click = true;
    state.drag_threshold_met = false;
    state.started_with_text_cursor = cursor.text_cursor;
  };
  const auto clear_press = [&] {
    state.mouse_seq = 0;
    state.left_down = false;
    state.drag_threshold_met = false;
    state.double_click = false;
    state.started_with_text_cursor = false;
    state.long_press_triggered = false;
  };

  switch (decision) {
    case LeftPressDecision::light_window_skip:
      trace_skip_global_pointer_trigger(seq, observation.click_count);
      clear_press();
      state.sequence_start_cursor.reset();
      state.recent_gesture.reset();
      return 0;
    case LeftPressDecision::modifier_shortcut: {
      const bool double_count = observation.click_count >= 2;
      emit_shortcut(double_count ? "DblLButton" : "LButton", modifiers, p, epoch);
      swallow_next_left_up_.store(true);
      if (double_count) {
        track_double();
      } else {
        clear_press();
      }
      return 1;
    }
    case LeftPressDecision::shift_click_select:
      trace_begin_shift_click_select(seq, modifiers, cursor.text_cursor, probe.source());
      sessions_.begin(epoch, now, SelectionSessionKind::shift_click_select, p, cursor.text_cursor,
                      probe.source());
      sessions_.record_cursor_sample(epoch, p, cursor);
      state.recent_gesture = std::pair{now, MouseGestureKind::shift_click_select};
      track_press();
      return 0;
    case LeftPressDecision::triple_click:
      state.recent_gesture = std::pair{now, MouseGestureKind::triple_click};
      sequences_.last_trigger.store(seq);
      track_double();
      sessions_.send_pointer_trigger(epoch, "triple-click",
                                     core::Json{{"point", point_json(p)}, {"mouseSeq", seq}});
      return 0;
    case LeftPressDecision::double_click: {
      const LightWindowProbe again = probe_light_window_at(capsule_, p);
      if (again.outside()) {
        sessions_.begin(epoch, now, SelectionSessionKind::double_click, p,
                        state.click_tracker.sequence_started_with_text_cursor, again.source());
        if (state.sequence_start_cursor)
          sessions_.record_cursor_shape_candidate(epoch, *state.sequence_start_cursor);
      }
      state.recent_gesture = std::pair{now, MouseGestureKind::double_click};
      track_double();
      return 0;
    }
    case LeftPressDecision::press: {
      const LightWindowProbe again = probe_light_window_at(capsule_, p);
      if (again.outside()) {
        sessions_.begin(epoch, now, SelectionSessionKind::drag_select, p, cursor.text_cursor,
                        again.source());
        sessions_.record_cursor_sample(epoch, p, cursor);
      }
      track_press();
      if (observation.click_count == 1) {
        long_press_ = LongPress{now + long_press_delay, epoch, seq, p};
        long_press_armed_.store(true);
      }
      return 0;
    }
  }
  return 0;
}

void MouseHook::on_move(const platform::MsLlHookStruct& info, std::uint64_t epoch) {
  std::lock_guard lock(state_mutex_);
  if (!continuity_.is_current(epoch)) return;
  auto& state = state_;
  if (!state.left_down || state.double_click || state.long_press_triggered) return;
  if (state.drag_threshold_met) {
    sessions_.record_cursor_sample(epoch, info.pt, read_cursor_shape());
    return;
  }
  const std::int32_t drag_x = platform::get_system_metrics(platform::sm::cxdrag);
  const std::int32_t drag_y = platform::get_system_metrics(platform::sm::cydrag);
  if (std::abs(info.pt.x - state.press_point.x) <= drag_x &&
      std::abs(info.pt.y - state.press_point.y) <= drag_y) {
    return;
  }
  state.recent_gesture = std::pair{clock_.monotonic(), MouseGestureKind::drag_select};
  state.drag_threshold_met = true;
  sessions_.mark_drag_threshold_met(epoch);
  const CursorSample sample = read_cursor_shape();
  sessions_.record_cursor_sample(epoch, info.pt, sample);
  // A click after a drag starts a new sequence.
  state.click_tracker.last_press.reset();
  state.click_tracker.sequence_started_with_text_cursor = false;
  state.click_tracker.sequence_saw_text_cursor = false;
  state.sequence_start_cursor.reset();
  trace_drag_threshold_met(DragThresholdTrace{state.mouse_seq, state.press_point, info.pt,
                                              platform::Point{drag_x, drag_y}, sample.text_cursor,
                                              state.started_with_text_cursor});
}

platform::LResult MouseHook::on_release(const platform::MsLlHookStruct& info, std::uint64_t epoch) {
  std::lock_guard lock(state_mutex_);
  if (!continuity_.is_current(epoch)) return 0;
  if (swallow_next_left_up_.exchange(false)) {
    // A release that finds a tracked press always clears it, also when the
    // release is swallowed for a double-click shortcut.
    state_.mouse_seq = 0;
    state_.left_down = state_.drag_threshold_met = state_.double_click = false;
    state_.started_with_text_cursor = state_.long_press_triggered = false;
    return 1;
  }
  auto& state = state_;
  if (!state.left_down) return 0;
  long_press_.reset();
  const bool submit =
      !state.long_press_triggered && !(state.double_click && state.click_tracker.click_count != 2);
  const WindowIdentity release_window = window_identity_at_point(info.pt);
  trace_left_up(
      LeftUpTrace{.mouse_seq = state.mouse_seq,
                  .should_submit = submit,
                  .started_with_text_cursor = state.started_with_text_cursor,
                  .was_dragging = state.drag_threshold_met,
                  .was_double_click = state.double_click,
                  .long_press_triggered = state.long_press_triggered,
                  .start = state.press_point,
                  .release = info.pt,
                  .threshold = platform::Point{platform::get_system_metrics(platform::sm::cxdrag),
                                               platform::get_system_metrics(platform::sm::cydrag)},
                  .release_window = release_window});
  if (submit) {
    if (state.drag_threshold_met)
      sessions_.record_cursor_sample(epoch, info.pt, read_cursor_shape());
    PointerCaptureObservation capture;
    if (auto source = sessions_.active_session_source(epoch);
        source && !source->same_window(release_window)) {
      capture = query_source_pointer_capture(*source);
    }
    SelectionSubmitResult result =
        sessions_.submit(epoch, clock_.monotonic(), info.pt, release_window, capture);
    if (result.trigger) {
      result.trigger->mouse_seq = state.mouse_seq;
      trace_selection_submit_emit(state.mouse_seq, *result.trigger, info.pt);
      sequences_.last_trigger.store(state.mouse_seq);
      const std::string name(selection_session_kind_text(result.trigger->kind));
      sessions_.send_pointer_trigger(epoch, name, to_json(*result.trigger));
    } else if (result.rejected) {
      trace_selection_submit_reject(state.mouse_seq, *result.rejected,
                                    state.started_with_text_cursor, info.pt, release_window);
      if (*result.rejected == "drag-threshold-not-met" && state.started_with_text_cursor) {
        light_.start_delayed_light_window_dismiss(epoch, state.mouse_seq, info.pt);
        delayed_dismiss_armed_.store(true);
      } else {
        light_.check_light_window_dismiss(
            epoch, state.mouse_seq, info.pt,
            "selection-reject." + *result.rejected + "." +
                (state.started_with_text_cursor ? "text-cursor" : "non-text-cursor"));
      }
    } else {
      trace_selection_submit_no_active_session(state.mouse_seq, info.pt, release_window);
      light_.check_light_window_dismiss(epoch, state.mouse_seq, info.pt,
                                        "selection.no-active-session");
    }
  }
  state.mouse_seq = 0;
  state.left_down = state.drag_threshold_met = state.double_click = false;
  state.started_with_text_cursor = state.long_press_triggered = false;
  return 0;
}

std::optional<LeftPressDecision> MouseHook::last_press_decision() {
  std::lock_guard lock(state_mutex_);
  return last_decision_;
}

std::optional<MonotonicInstant> MouseHook::long_press_due() {
  std::lock_guard lock(state_mutex_);
  if (!long_press_) return std::nullopt;
  return long_press_->due;
}

std::optional<MonotonicInstant> MouseHook::next_timer_due() {
  auto due = long_press_due();
  if (auto dismiss = light_.next_delayed_dismiss_due(); dismiss && (!due || *dismiss < *due))
    due = dismiss;
  return due;
}

void MouseHook::run_timers() {
  light_.run_due_dismisses();
  run_long_press();
}

void MouseHook::run_long_press() {
  std::optional<LongPress> due;
  {
    std::lock_guard lock(state_mutex_);
    if (!long_press_ || long_press_->due > clock_.monotonic()) return;
    due = long_press_;
    long_press_.reset();
  }
  if (!continuity_.is_current(due->epoch)) return;
  {
    std::lock_guard lock(sink_mutex_);
    if (!long_press_enabled_ || !long_press_enabled_()) return;
  }
  if (!probe_light_window_at(capsule_, due->point).outside()) {
    trace_skip_long_press(due->mouse_seq, due->point);
    return;
  }
  const std::int32_t drag_x = platform::get_system_metrics(platform::sm::cxdrag);
  const std::int32_t drag_y = platform::get_system_metrics(platform::sm::cydrag);
  {
    std::lock_guard lock(state_mutex_);
    auto cursor = platform::get_cursor_pos();
    auto& state = state_;
    if (!continuity_.is_current(due->epoch) || !is_key_down(platform::vk::lbutton) || !cursor ||
        !state.left_down || state.mouse_seq != due->mouse_seq || state.drag_threshold_met ||
        state.double_click || state.long_press_triggered ||
        std::abs(cursor->x - state.press_point.x) > drag_x ||
        std::abs(cursor->y - state.press_point.y) > drag_y) {
      return;
    }
    state.long_press_triggered = true;
    state.recent_gesture = std::pair{clock_.monotonic(), MouseGestureKind::long_press};
  }
  sessions_.cancel_on_long_press(due->epoch);
  sequences_.last_trigger.store(due->mouse_seq);
  trace_long_press_trigger(due->mouse_seq, due->point);
  sessions_.send_pointer_trigger(
      due->epoch, "long-press",
      core::Json{{"point", point_json(due->point)}, {"mouseSeq", due->mouse_seq}});
}

void MouseHook::reset_for_close() {
  {
    std::lock_guard lock(state_mutex_);
    state_ = MouseHookState{};
    long_press_.reset();
  }
  {
    std::lock_guard lock(suppression_mutex_);
    const bool pending = swallow_next_left_up_.exchange(false);
    suppress_left_button_.store(pending);
    left_release_suppression_ = pending;
  }
  const std::uint64_t seq = sequences_.take();
  sequences_.latest.store(seq);
  sequences_.last_trigger.store(seq);
}

void MouseHook::reset_for_reopen() {
  const bool down = is_key_down(platform::vk::lbutton);
  std::lock_guard lock(suppression_mutex_);
  left_release_suppression_ = down;
  if (suppress_left_button_.load() && !down) {
    suppress_left_button_.store(false);
    shell::log(shell::LogLevel::info, mouse_log_target,
               "[input-continuity] cleared stale suppressed left-button up");
  }
}

}  // namespace velquist_lib::hooks
