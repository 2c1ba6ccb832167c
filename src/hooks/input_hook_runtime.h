#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "src/core/clock.h"
#include "src/core/result.h"
#include "src/core/thread.h"
#include "src/hooks/capsule_hooks_config.h"
#include "src/hooks/desktop_helpers.h"
#include "src/hooks/gesture_emitter.h"
#include "src/hooks/gesture_state_machine.h"
#include "src/hooks/input_continuity.h"
#include "src/hooks/instant_translation_config.h"
#include "src/hooks/keyboard_emitter.h"
#include "src/hooks/keyboard_hook.h"
#include "src/hooks/modifier_state.h"
#include "src/hooks/mouse_hook.h"
#include "src/hooks/mouse_shortcuts.h"
#include "src/hooks/raw_input_listener.h"
#include "src/hooks/selection_session.h"
#include "src/hooks/shortcut_admission.h"
#include "src/hooks/uia_selection_listener.h"

inline constexpr std::chrono::seconds session_expiry_tick{1};

// The process's input hook machinery: the keyboard and mouse hook threads
// with their message loops, the emitters, the continuity they all follow,
// and the start and stop that bring it up and down.
namespace velquist_lib::hooks {

struct InputHookRuntimeOptions {
  const core::Clock* clock = nullptr;  // the system clock when null
  // To every renderer window.
  std::function<core::Status(std::string_view event, const core::Json& payload)> emit;
  // The capsule window's handle; none: what record_capsule_window stored.
  CapsuleWindowSource capsule_window;
  // False in tests: they pump the emitters themselves on the manual clock.
  bool emitter_threads = true;
  // How long a start waits for a hook or listener thread of an earlier stop
  // to end before it starts its own; past it that part is not started.
  std::chrono::milliseconds stopping_thread_wait_limit{2000};
};

class InputHookRuntime : public ContinuityParticipant {
 public:
  explicit InputHookRuntime(InputHookRuntimeOptions options);
  ~InputHookRuntime() override;
  InputHookRuntime(const InputHookRuntime&) = delete;
  InputHookRuntime& operator=(const InputHookRuntime&) = delete;

  // Idempotent: a second start refreshes the bindings and starts nothing twice.
  void start_input_hooks();
  // Posts WM_QUIT to the hook threads; the running flags fall when they end.
  void stop_input_hooks();
  bool keyboard_hook_running() const { return keyboard_running_.load(); }
  const std::atomic<bool>& keyboard_hook_running_flag() const { return keyboard_running_; }
  bool mouse_hook_running() const { return mouse_running_.load(); }
  // True once the hook thread installed its hook and pumps.
  bool keyboard_hook_registered() const;
  bool mouse_hook_registered() const;
  // The registered hook thread's id; 0 while none is registered.
  platform::ThreadId keyboard_hook_thread() const;
  platform::ThreadId mouse_hook_thread() const;

  // The trigger actions the next start binds (Copy, Cut, SelectAll).
  void set_trigger_actions(std::vector<TriggerAction> actions);
  void set_long_press_enabled(bool enabled) { long_press_enabled_.store(enabled); }
  // The renderer's capsule settings: the bindings follow at once.
  void store_capsule_hooks_config(CapsuleHooksConfig config);
  std::optional<CapsuleHooksConfig> capsule_hooks_config();
  void store_selection_instant_translation_config(SelectionInstantTranslationConfig config);
  // Disabled, panel, visible panel only, no compatibility copy until first set.
  SelectionInstantTranslationConfig selection_instant_translation_config();
  // Whether the accessibility text-selection listener runs: set by the
  // start, cleared by the stop and by the listener when it cannot register;
  // instant translation needs it.
  std::atomic<bool>& uia_selection_listener_running() { return uia_listener_.enabled(); }
  // True until the listener thread has ended.
  bool uia_selection_listener_alive() { return uia_listener_.alive().load(); }
  bool uia_selection_listener_registered() const { return uia_listener_.registered(); }
  // Where the listener's TextSelectionChanged events go (the selection
  // pipeline's handler), on the automation's threads; empty drops them.
  void set_uia_selection_handler(platform::UiaEventHandler handler);
  // Where keyboard and pointer triggers go (the selection pipeline).
  void set_keyboard_trigger_listener(KeyboardHook::TriggerSink sink);
  void set_pointer_trigger_listener(SelectionSessionManager::PointerTriggerSink sink);

  // The window runtime tells the hooks which window is the capsule (null: none).
  void record_capsule_window(platform::Hwnd hwnd) { capsule_window_.store(hwnd.value); }
  platform::Hwnd capsule_window() const;

  InputContinuity& continuity() { return continuity_; }
  KeyboardModifierState& modifiers() { return modifiers_; }
  GestureStateMachines& gestures() { return gestures_; }
  GestureEmitter& gesture_emitter() { return *gesture_emitter_; }
  KeyboardHook& keyboard_hook() { return keyboard_hook_; }
  MouseHook& mouse_hook() { return mouse_hook_; }
  SelectionSessionManager& sessions() { return sessions_; }
  HookCounters& counters() { return counters_; }
  ShortcutAdmissionGate& shortcut_gate() { return shortcut_gate_; }
  ActiveMouseShortcuts& mouse_shortcuts() { return mouse_shortcuts_; }
  std::atomic<bool>& mouse_capture_active() { return mouse_capture_active_; }
  std::atomic<bool>& mouse_shortcut_listener_enabled() { return mouse_shortcut_listener_enabled_; }
  RawInputListener& raw_input() { return *raw_input_; }
  // The current keyboard emitter mailbox; null while the hooks are stopped.
  std::shared_ptr<KeyboardEmitterMailbox> keyboard_mailbox();

  std::atomic<bool>& gesture_matching_paused() { return gesture_matching_paused_; }
  std::atomic<std::uint64_t>& shortcut_recording_token() { return shortcut_recording_token_; }

  // Emitters and timers driven by hand (tests, with emitter_threads false).
  void pump_emitters();
  // The mouse queue's messages delivered by hand (with emitter_threads false).
  void pump_mouse_events();

  void on_continuity_closed() override;
  void on_continuity_reopened() override;

 private:
  struct Registration {
    // Guards both fields.
    mutable std::mutex mutex;
    bool registered = false;
    platform::ThreadId thread_id = 0;
  };
  void run_keyboard_hook_thread();
  void run_mouse_hook_thread();
  void run_timer_thread();
  void start_uia_selection_listener();
  // A start after a stop: waits, bounded, until the stopping thread's flag
  // fell; false (logged) when it is still up at the limit.
  bool wait_for_stopping_thread(const std::atomic<bool>& running, std::string_view thread);
  static void post_quit(Registration& registration);
  void open_mouse_event_queue();
  MouseEventQueue::Emit mouse_emit() const;

  const core::Clock& clock_;
  InputHookRuntimeOptions options_;
  std::atomic<std::uintptr_t> capsule_window_{0};
  InputContinuity continuity_;
  KeyboardModifierState modifiers_;
  GestureStateMachines gestures_;
  HookCounters counters_;
  std::atomic<bool> gesture_matching_paused_{false};
  std::atomic<std::uint64_t> shortcut_recording_token_{0};
  std::unique_ptr<GestureEmitter> gesture_emitter_;
  KeyboardHook keyboard_hook_;
  SelectionSessionManager sessions_;
  MouseHook mouse_hook_;
  ShortcutAdmissionGate shortcut_gate_;
  ActiveMouseShortcuts mouse_shortcuts_;
  std::atomic<bool> mouse_capture_active_{false};
  std::atomic<bool> mouse_shortcut_listener_enabled_{false};

  std::atomic<bool> keyboard_running_{false};
  std::atomic<bool> keyboard_stop_requested_{false};
  std::atomic<bool> mouse_running_{false};
  std::atomic<bool> mouse_stop_requested_{false};
  std::atomic<bool> gesture_emitter_started_{false};
  Registration keyboard_registration_;
  Registration mouse_registration_;

  std::atomic<bool> long_press_enabled_{true};
  std::atomic<bool> timer_started_{false};
  core::NamedThread gesture_thread_;
  core::NamedThread timer_thread_;
  // Guards timer_stopped_; timer_changed_ wakes the timer thread.
  std::mutex timer_mutex_;
  std::condition_variable timer_changed_;
  bool timer_stopped_ = false;

  // Guards trigger_actions_.
  std::mutex config_mutex_;
  std::vector<TriggerAction> trigger_actions_;
  std::optional<CapsuleHooksConfig> config_;               // guarded by config_mutex_
  SelectionInstantTranslationConfig instant_translation_;  // guarded by config_mutex_
  UiaListenerControl uia_listener_;
  std::shared_ptr<UiaHandlerSlot> uia_handler_ = std::make_shared<UiaHandlerSlot>();
  // Guards the emitter slots.
  std::mutex slots_mutex_;
  std::shared_ptr<KeyboardEmitterMailbox> mailbox_;
  bool mouse_queue_open_ = false;
  core::Receiver<MouseEventMessage> mouse_receiver_;  // without emitter threads
  core::NamedThread mouse_emitter_thread_;
  // Last: it ends its threads before anything it reads goes away.
  std::unique_ptr<RawInputListener> raw_input_;
};

}  // namespace velquist_lib::hooks
