#include "src/hooks/keyboard_hook.h"

#include <fmt/format.h>

#include <string>

#include "src/hooks/hook_log.h"
#include "src/platform/clipboard.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {

bool is_modifier_key(std::uint32_t key) {
  return (key >= platform::vk::lshift && key <= platform::vk::rmenu) ||
         key == platform::vk::shift || key == platform::vk::control || key == platform::vk::menu;
}

bool is_navigation_key(std::uint32_t key) {
  return key >= platform::vk::prior && key <= platform::vk::down;
}

}  // namespace

std::string_view trigger_action_text(TriggerAction action) {
  switch (action) {
    case TriggerAction::copy:
      return "Copy";
    case TriggerAction::cut:
      return "Cut";
    case TriggerAction::select_all:
      return "SelectAll";
  }
  return "Copy";
}

std::optional<TriggerAction> trigger_action_from_text(std::string_view text) {
  if (text == "Copy") return TriggerAction::copy;
  if (text == "Cut") return TriggerAction::cut;
  if (text == "SelectAll") return TriggerAction::select_all;
  return std::nullopt;
}

ShortcutBinding binding_for_action(TriggerAction action) {
  ShortcutBinding binding;
  binding.action = action;
  binding.ctrl = true;
  switch (action) {
    case TriggerAction::copy:
      binding.key = 0x43;
      break;
    case TriggerAction::cut:
      binding.key = 0x58;
      break;
    case TriggerAction::select_all:
      binding.key = 0x41;
      break;
  }
  return binding;
}

core::Json to_json(const KeyboardTriggerEnvelope& envelope) {
  const auto& event = envelope.event;
  core::Json body = core::Json::object();
  body["cursor"] = core::Json{{"x", event.cursor.x}, {"y", event.cursor.y}};
  body["sourceHwnd"] = static_cast<std::int64_t>(event.source_window.value);
  body["sourcePid"] = event.source_process_id;
  if (event.kind == KeyboardTriggerKind::shortcut) {
    body["clipboardSequence"] = event.clipboard_sequence;
    body["action"] = trigger_action_text(event.action);
  }
  core::Json out = core::Json::object();
  out["event"] = event.kind == KeyboardTriggerKind::shortcut ? "KeyboardShortcutTrigger"
                                                             : "KeyboardSelectionTrigger";
  out["data"] = std::move(body);
  out["input_epoch"] = envelope.input_epoch;
  out["input_sequence"] = envelope.input_sequence;
  return out;
}

KeyboardHook::KeyboardHook(const core::Clock& clock, InputContinuity& continuity,
                           KeyboardModifierState& modifiers, GestureStateMachines& gestures,
                           HookCounters& counters, CapsuleWindowSource capsule)
    : clock_(clock),
      continuity_(continuity),
      modifiers_(modifiers),
      gestures_(gestures),
      counters_(counters),
      capsule_(std::move(capsule)) {}

void KeyboardHook::set_bindings(std::vector<ShortcutBinding> bindings) {
  std::unique_lock lock(bindings_mutex_);
  bindings_ = std::move(bindings);
}

std::vector<ShortcutBinding> KeyboardHook::bindings() const {
  std::shared_lock lock(bindings_mutex_);
  return bindings_;
}

void KeyboardHook::set_trigger_sink(TriggerSink sink) {
  std::lock_guard lock(trigger_mutex_);
  trigger_sink_ = std::move(sink);
}

void KeyboardHook::set_gesture_emitter(GestureEmitter* emitter) {
  gesture_emitter_.store(emitter);
}

void KeyboardHook::set_mailbox(std::shared_ptr<KeyboardEmitterMailbox> mailbox) {
  std::lock_guard lock(mailbox_mutex_);
  mailbox_ = std::move(mailbox);
}

std::shared_ptr<KeyboardEmitterMailbox> KeyboardHook::take_mailbox() {
  std::lock_guard lock(mailbox_mutex_);
  return std::move(mailbox_);
}

namespace {

std::string_view key_message_name(platform::WParam message) {
  if (message == platform::wm::keydown) return "keydown";
  if (message == platform::wm::keyup) return "keyup";
  if (message == platform::wm::syskeydown) return "sys-keydown";
  if (message == platform::wm::syskeyup) return "sys-keyup";
  return "other";
}

// A change of the held state of Ctrl, Shift or Alt, when trace lines are on.
void trace_modifier_change(platform::WParam message, const platform::KbdLlHookStruct& info,
                           std::uint8_t before, std::uint8_t after) {
  namespace rl = velquist_lib::runtime_logging;
  const std::uint8_t mask = modifier_key_mask(info.vk_code);
  const auto [family, family_mask] =
      (mask & modifier_mask::ctrl)    ? std::pair{"ctrl", modifier_mask::ctrl}
      : (mask & modifier_mask::shift) ? std::pair{"shift", modifier_mask::shift}
      : (mask & modifier_mask::alt)   ? std::pair{"alt", modifier_mask::alt}
                                      : std::pair{"", std::uint8_t{0}};
  if (family_mask == 0) return;
  const bool previous = (before & family_mask) != 0;
  const bool current = (after & family_mask) != 0;
  if (previous == current || !rl::semantic_kind_enabled(rl::SemanticLogKind::hot_path)) return;
  const auto held = [after](std::uint8_t bits) { return (after & bits) != 0; };
  const bool ctrl = is_key_down(platform::vk::control) || is_key_down(platform::vk::lcontrol) ||
                    is_key_down(platform::vk::rcontrol);
  const bool shift = is_key_down(platform::vk::shift) || is_key_down(platform::vk::lshift) ||
                     is_key_down(platform::vk::rshift);
  const bool alt = is_key_down(platform::vk::menu) || is_key_down(platform::vk::lmenu) ||
                   is_key_down(platform::vk::rmenu);
  rl::log_semantic_event(
      rl::SemanticLogKind::hot_path,
      fmt::format(
          "[modifier-state] source=keyboard-hook msg={} key={} vk=0x{:X} scan=0x{:X} flags=0x{:X} "
          "event={} "
          "previous={} current={} physical=ctrl={} shift={} alt={} logical=ctrl={} shift={} alt={}",
          key_message_name(message), family, info.vk_code, info.scan_code, info.flags,
          current ? "down" : "up", previous, current, held(modifier_mask::ctrl),
          held(modifier_mask::shift), held(modifier_mask::alt), ctrl, shift, alt));
}

}  // namespace

platform::LResult KeyboardHook::handle(std::int32_t code, platform::WParam message,
                                       const platform::KbdLlHookStruct& info) {
  const auto pass_on = [&] {
    return platform::call_next_hook_ex(platform::Hhook{}, code, message,
                                       reinterpret_cast<platform::LParam>(&info));
  };
  if (code < 0) return pass_on();
  const std::uint64_t epoch = continuity_.epoch();
  if (!continuity_.is_open() || !continuity_.is_current(epoch)) return pass_on();

  const bool injected = (info.flags & platform::llkhf::injected) != 0;
  const bool own_injected = injected && info.extra_info == own_injection_marker;
  const bool down = message == platform::wm::keydown || message == platform::wm::syskeydown;
  const bool up = message == platform::wm::keyup || message == platform::wm::syskeyup;
  const std::uint32_t key = info.vk_code;

  if (down || up) {
    (own_injected ? counters_.own_injected_key_counter : counters_.hook_event_counter).fetch_add(1);
    if (!injected) {
      std::lock_guard lock(modifiers_.state_lock());
      if (continuity_.is_current(epoch)) {
        const std::uint8_t before = modifiers_.cached();
        modifiers_.track_key(key, down);
        trace_modifier_change(message, info, before, modifiers_.cached());
        if (auto slot = gesture_slot_of(key)) run_gesture_step(*slot, up, epoch);
      }
    }
  }
  // Queued without waiting: the writer formats the line off the hook thread.
  if (auto noted = copy_keys_.observe(clock_.unix_ms(), message, info, modifiers_.cached()))
    runtime_logging::queue_keyboard_copy_debug(keyboard_copy_debug_event(*noted));
  if (down && !own_injected && !is_modifier_key(key)) {
    const bool matched = match_shortcut(key, epoch);
    if (!injected && !matched) check_capsule_dismiss(epoch);
  }
  if (up && !injected && !is_modifier_key(key)) check_selection_key(key, epoch);
  return pass_on();
}

void KeyboardHook::run_gesture_step(GestureSlot slot, bool release, std::uint64_t epoch) {
  if (modifiers_.consume_suppression(static_cast<int>(slot), release)) return;
  const platform::Point cursor = cursor_position();
  GestureEmitter* emitter = gesture_emitter_.load();
  if (emitter == nullptr) return;
  const WindowIdentity source = foreground_window_process();
  if (capsule_) {
    const platform::Hwnd capsule = capsule_();
    if (capsule && source.present && root_window_of(capsule) == source.hwnd) {
      shell::log(shell::LogLevel::debug, keyboard_log_target,
                 "[gesture] skip reason=light-window slot=" + std::string(gesture_slot_text(slot)));
      return;
    }
  }
  auto decision = gestures_.step(slot, release, modifiers_.cached(), clock_.monotonic());
  if (!decision || !continuity_.is_current(epoch)) return;
  GestureDispatch dispatch;
  dispatch.event.input_epoch = epoch;
  dispatch.event.slot = slot;
  dispatch.event.kind = decision->kind;
  dispatch.event.cursor_x = cursor.x;
  dispatch.event.cursor_y = cursor.y;
  if (source.present) dispatch.event.source.hwnd = static_cast<std::int64_t>(source.hwnd.value);
  if (source.process_id != 0) dispatch.event.source.process_id = source.process_id;
  dispatch.scheduled = decision->scheduled;
  dispatch.due = decision->due;
  dispatch.generation = decision->generation;
  emitter->post(std::move(dispatch));
}

bool KeyboardHook::match_shortcut(std::uint32_t key, std::uint64_t epoch) {
  const bool ctrl = is_ctrl_down();
  const bool meta = is_meta_down();
  const bool shift = is_shift_down();
  const bool alt = is_alt_down();
  std::optional<TriggerAction> matched;
  {
    std::shared_lock lock(bindings_mutex_);
    for (const auto& binding : bindings_) {
      if (binding.key == key && binding.ctrl == ctrl && binding.meta == meta &&
          binding.alt == alt && binding.shift == shift) {
        matched = binding.action;
        break;
      }
    }
  }
  if (!matched) return false;
  shell::log(
      shell::LogLevel::debug, keyboard_log_target,
      "[kb] matched action=" + std::string(trigger_action_text(*matched)) + ", pass through");
  if (is_capsule_foreground(capsule_)) {
    shell::log(shell::LogLevel::debug, keyboard_log_target,
               "[kb] skip matched shortcut reason=light-window action=" +
                   std::string(trigger_action_text(*matched)));
    return true;
  }
  const WindowIdentity source = foreground_window_process();
  KeyboardTrigger trigger;
  trigger.kind = KeyboardTriggerKind::shortcut;
  trigger.cursor = cursor_position();
  trigger.source_window = source.hwnd;
  trigger.source_process_id = source.process_id;
  trigger.clipboard_sequence = platform::get_clipboard_sequence_number();
  trigger.action = *matched;
  send_trigger(trigger, epoch);
  return true;
}

void KeyboardHook::check_selection_key(std::uint32_t key, std::uint64_t epoch) {
  const bool ctrl = is_ctrl_down();
  const bool shift = is_shift_down();
  if (is_alt_down()) return;
  const bool due = (!ctrl && shift && is_navigation_key(key)) || (ctrl && !shift && key == 0x41) ||
                   (ctrl && shift && is_navigation_key(key));
  if (!due || is_capsule_foreground(capsule_)) return;
  const WindowIdentity source = foreground_window_process();
  KeyboardTrigger trigger;
  trigger.kind = KeyboardTriggerKind::selection;
  trigger.cursor = cursor_position();
  trigger.source_window = source.hwnd;
  trigger.source_process_id = source.process_id;
  send_trigger(trigger, epoch);
}

void KeyboardHook::send_trigger(KeyboardTrigger trigger, std::uint64_t epoch) {
  std::lock_guard lock(trigger_mutex_);
  if (!trigger_sink_) return;
  const std::uint64_t sequence = continuity_.next_input_sequence();
  if (!continuity_.is_current(epoch)) return;
  trigger_sink_(KeyboardTriggerEnvelope{trigger, epoch, sequence});
}

void KeyboardHook::check_capsule_dismiss(std::uint64_t epoch) {
  if (!capsule_) return;
  const platform::Hwnd capsule = capsule_();
  if (!capsule || !platform::is_window_visible(capsule) || is_capsule_foreground(capsule_)) return;
  std::shared_ptr<KeyboardEmitterMailbox> mailbox;
  {
    std::lock_guard lock(mailbox_mutex_);
    mailbox = mailbox_;
  }
  if (mailbox)
    mailbox->queue_light_window_dismiss(epoch, keyboard_light_window_dismiss(clock_.unix_ms()));
}

}  // namespace velquist_lib::hooks
