#include "src/hooks/input_hook_runtime.h"

#include <chrono>
#include <string>
#include <thread>

#include "src/core/thread.h"
#include "src/platform/input.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {

constexpr std::string_view keyboard_target = "velquist_lib::hooks::keyboard";
constexpr std::string_view mouse_target = "velquist_lib::hooks::mouse";

void spawn_detached(std::string name, std::function<void()> body) {
  auto thread = core::spawn_named_thread(name, std::move(body));
  if (!thread) {
    shell::log(shell::LogLevel::error, "velquist_lib::hooks",
               "[hooks] failed to spawn thread " + name);
  }
  // Dropping the handle detaches it: every hook thread ends by itself.
}

}  // namespace

InputHookRuntime::InputHookRuntime(InputHookRuntimeOptions options)
    : clock_(options.clock ? *options.clock : core::system_clock()),
      options_(std::move(options)),
      modifiers_(clock_),
      gesture_emitter_(std::make_unique<GestureEmitter>(clock_, continuity_, gestures_,
                                                        gesture_matching_paused_, options_.emit)),
      keyboard_hook_(clock_, continuity_, modifiers_, gestures_, counters_,
                     [this] { return capsule_window(); }),
      sessions_(continuity_),
      mouse_hook_(clock_, continuity_, modifiers_, sessions_, counters_,
                  [this] { return capsule_window(); }),
      shortcut_gate_(modifiers_) {
  raw_input_ = std::make_unique<RawInputListener>(
      continuity_, mouse_capture_active_, mouse_shortcut_listener_enabled_,
      [this] { return capsule_window(); }, options_.emit);
  continuity_.set_event_sink(options_.emit);
  continuity_.add_participant(this);
  mouse_hook_.set_long_press_enabled([this] { return long_press_enabled_.load(); });
  mouse_hook_.set_timer_armed_listener([this] {
    { std::lock_guard lock(timer_mutex_); }
    timer_changed_.notify_all();
  });
}

InputHookRuntime::~InputHookRuntime() {
  uia_handler_->set({});
  raw_input_.reset();
  stop_input_hooks();
  gesture_emitter_->stop();
  {
    std::lock_guard lock(timer_mutex_);
    timer_stopped_ = true;
  }
  timer_changed_.notify_all();
  if (timer_thread_.joinable()) (void)timer_thread_.join();
  if (mouse_emitter_thread_.joinable()) (void)mouse_emitter_thread_.join();
  if (gesture_thread_.joinable()) (void)gesture_thread_.join();
  // The hook threads reach this object: wait for them to leave their loops.
  while (keyboard_running_.load() || mouse_running_.load() || uia_listener_.alive().load()) {
    std::this_thread::yield();
  }
}

platform::Hwnd InputHookRuntime::capsule_window() const {
  if (options_.capsule_window) return options_.capsule_window();
  return platform::Hwnd{capsule_window_.load()};
}

void InputHookRuntime::set_trigger_actions(std::vector<TriggerAction> actions) {
  std::lock_guard lock(config_mutex_);
  trigger_actions_ = std::move(actions);
}

void InputHookRuntime::store_capsule_hooks_config(CapsuleHooksConfig config) {
  std::vector<ShortcutBinding> bindings;
  for (auto action : config.trigger_actions) bindings.push_back(binding_for_action(action));
  long_press_enabled_.store(config.enabled && config.long_press_enabled);
  {
    std::lock_guard lock(config_mutex_);
    trigger_actions_ = config.trigger_actions;
    config_ = std::move(config);
  }
  keyboard_hook_.set_bindings(std::move(bindings));
}

std::optional<CapsuleHooksConfig> InputHookRuntime::capsule_hooks_config() {
  std::lock_guard lock(config_mutex_);
  return config_;
}

void InputHookRuntime::store_selection_instant_translation_config(
    SelectionInstantTranslationConfig config) {
  std::lock_guard lock(config_mutex_);
  instant_translation_ = config;
}

SelectionInstantTranslationConfig InputHookRuntime::selection_instant_translation_config() {
  std::lock_guard lock(config_mutex_);
  return instant_translation_;
}

void InputHookRuntime::set_keyboard_trigger_listener(KeyboardHook::TriggerSink sink) {
  keyboard_hook_.set_trigger_sink(std::move(sink));
}

void InputHookRuntime::set_pointer_trigger_listener(
    SelectionSessionManager::PointerTriggerSink sink) {
  sessions_.set_pointer_trigger_sink(std::move(sink));
}

bool InputHookRuntime::keyboard_hook_registered() const {
  std::lock_guard lock(keyboard_registration_.mutex);
  return keyboard_registration_.registered;
}

bool InputHookRuntime::mouse_hook_registered() const {
  std::lock_guard lock(mouse_registration_.mutex);
  return mouse_registration_.registered;
}

platform::ThreadId InputHookRuntime::keyboard_hook_thread() const {
  std::lock_guard lock(keyboard_registration_.mutex);
  return keyboard_registration_.registered ? keyboard_registration_.thread_id : 0;
}

platform::ThreadId InputHookRuntime::mouse_hook_thread() const {
  std::lock_guard lock(mouse_registration_.mutex);
  return mouse_registration_.registered ? mouse_registration_.thread_id : 0;
}

bool InputHookRuntime::wait_for_stopping_thread(const std::atomic<bool>& running,
                                                std::string_view thread) {
  const auto limit = options_.stopping_thread_wait_limit;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running.load()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      shell::log(shell::LogLevel::error, "velquist_lib::hooks",
                 "[hooks] " + std::string(thread) + " of the last stop still runs after " +
                     std::to_string(limit.count()) + "ms; it is not started again");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::shared_ptr<KeyboardEmitterMailbox> InputHookRuntime::keyboard_mailbox() {
  std::lock_guard lock(slots_mutex_);
  return mailbox_;
}

void InputHookRuntime::start_input_hooks() {
  std::vector<ShortcutBinding> bindings;
  {
    std::lock_guard lock(config_mutex_);
    for (auto action : trigger_actions_) bindings.push_back(binding_for_action(action));
  }
  // A hook thread that a stop is ending takes its hook with it: a start
  // right after the stop waits for it to go and starts its own.
  if (keyboard_stop_requested_.load() && keyboard_running_.load())
    (void)wait_for_stopping_thread(keyboard_running_, "keyboard-hook");
  if (keyboard_running_.exchange(true)) {
    keyboard_hook_.set_bindings(std::move(bindings));
  } else {
    keyboard_stop_requested_.store(false);
    {
      std::lock_guard lock(modifiers_.state_lock());
      modifiers_.snapshot_at_start(read_async_side_modifiers());
    }
    keyboard_hook_.set_bindings(std::move(bindings));
    if (!gesture_emitter_started_.exchange(true)) {
      if (options_.emitter_threads) {
        if (auto thread =
                core::spawn_named_thread("gesture-emitter", [this] { gesture_emitter_->run(); })) {
          gesture_thread_ = std::move(*thread);
        }
      }
      keyboard_hook_.set_gesture_emitter(gesture_emitter_.get());
      shell::log(shell::LogLevel::info, "velquist_lib::hooks::gesture_state_machine",
                 "[gesture] emitter started");
    }
    auto mailbox = std::make_shared<KeyboardEmitterMailbox>(continuity_, options_.emit);
    {
      std::lock_guard lock(slots_mutex_);
      mailbox_ = mailbox;
    }
    keyboard_hook_.set_mailbox(mailbox);
    if (options_.emitter_threads) spawn_detached("keyboard-emitter", [mailbox] { mailbox->run(); });
    spawn_detached("keyboard-hook", [this] { run_keyboard_hook_thread(); });
  }
  if (options_.emitter_threads && !timer_started_.exchange(true)) {
    if (auto thread =
            core::spawn_named_thread("selection-session.cleanup", [this] { run_timer_thread(); })) {
      timer_thread_ = std::move(*thread);
    }
  }
  open_mouse_event_queue();
  if (mouse_stop_requested_.load() && mouse_running_.load())
    (void)wait_for_stopping_thread(mouse_running_, "mouse-hook");
  if (!mouse_running_.exchange(true)) {
    mouse_stop_requested_.store(false);
    spawn_detached("mouse-hook", [this] { run_mouse_hook_thread(); });
  }
  start_uia_selection_listener();
}

void InputHookRuntime::start_uia_selection_listener() {
  if (uia_listener_.enabled().exchange(true)) return;
  // A thread of an earlier start may still be unregistering: it ends on its
  // own, and this one takes over once it has.
  if (!wait_for_stopping_thread(uia_listener_.alive(), "uia-selection-listener")) {
    uia_listener_.enabled().store(false);
    return;
  }
  uia_listener_.alive().store(true);
  auto handler = [slot = uia_handler_](std::shared_ptr<platform::UiaElement> sender,
                                       std::int32_t event_id) {
    slot->deliver(std::move(sender), event_id);
  };
  const std::uint64_t stops = uia_listener_.stops();
  auto thread = core::spawn_named_thread("uia-selection-listener", [this, stops, handler] {
    run_uia_selection_listener_thread(uia_listener_, stops, handler);
  });
  if (!thread) {
    shell::log(shell::LogLevel::error, "velquist_lib::hooks",
               "[hooks] failed to spawn thread uia-selection-listener");
    uia_listener_.enabled().store(false);
    uia_listener_.alive().store(false);
  }
}

void InputHookRuntime::set_uia_selection_handler(platform::UiaEventHandler handler) {
  uia_handler_->set(std::move(handler));
}

void InputHookRuntime::stop_input_hooks() {
  std::shared_ptr<KeyboardEmitterMailbox> mailbox;
  {
    std::lock_guard lock(slots_mutex_);
    mailbox = std::move(mailbox_);
  }
  keyboard_hook_.take_mailbox();
  if (mailbox) mailbox->close();
  keyboard_stop_requested_.store(true);
  if (keyboard_running_.load()) post_quit(keyboard_registration_);
  mouse_stop_requested_.store(true);
  if (mouse_running_.load()) post_quit(mouse_registration_);
  {
    std::lock_guard lock(slots_mutex_);
    mouse_hook_.event_queue().close();
    mouse_queue_open_ = false;
  }
  uia_listener_.request_stop();
}

MouseEventQueue::Emit InputHookRuntime::mouse_emit() const {
  if (!options_.emit) return {};
  return options_.emit;
}

void InputHookRuntime::open_mouse_event_queue() {
  std::lock_guard lock(slots_mutex_);
  if (mouse_queue_open_) return;
  mouse_queue_open_ = true;
  // The emitter of the last run ends once its queue is drained and closed.
  if (mouse_emitter_thread_.joinable()) (void)mouse_emitter_thread_.join();
  auto receiver = mouse_hook_.event_queue().open();
  if (!options_.emitter_threads) {
    mouse_receiver_ = std::move(receiver);
    return;
  }
  auto body = [this, receiver =
                         std::make_shared<core::Receiver<MouseEventMessage>>(std::move(receiver))] {
    mouse_hook_.event_queue().run_emitter(std::move(*receiver), mouse_emit());
  };
  if (auto thread = core::spawn_named_thread("mouse-emitter", std::move(body))) {
    mouse_emitter_thread_ = std::move(*thread);
  } else {
    shell::log(shell::LogLevel::error, "velquist_lib::hooks",
               "[hooks] failed to spawn thread mouse-emitter");
  }
}

void InputHookRuntime::post_quit(Registration& registration) {
  std::lock_guard lock(registration.mutex);
  if (registration.registered)
    (void)platform::post_thread_message(registration.thread_id, platform::wm::quit, 0, 0);
}

void InputHookRuntime::run_keyboard_hook_thread() {
  auto hook = platform::set_low_level_keyboard_hook(
      [this](std::int32_t code, platform::WParam message, const platform::KbdLlHookStruct& info) {
        return keyboard_hook_.handle(code, message, info);
      });
  if (!hook) {
    shell::log(shell::LogLevel::error, keyboard_target,
               "[thread-panic] keyboard-hook panicked; panic hook should have written panic.log: "
               "Failed to set "
               "keyboard hook: " +
                   platform::win32_error_text(hook.error().code));
    keyboard_running_.store(false);
    return;
  }
  const platform::ThreadId self = platform::get_current_thread_id();
  {
    std::lock_guard lock(keyboard_registration_.mutex);
    keyboard_registration_.registered = true;
    keyboard_registration_.thread_id = self;
  }
  // A stop that came while the thread was starting ends the loop at once.
  if (keyboard_stop_requested_.load())
    (void)platform::post_thread_message(self, platform::wm::quit, 0, 0);
  platform::Message message;
  while (platform::get_message(message, platform::null_hwnd, 0, 0) > 0) {
  }
  (void)platform::unhook_windows_hook_ex(*hook);
  {
    std::lock_guard lock(keyboard_registration_.mutex);
    keyboard_registration_.registered = false;
  }
  keyboard_running_.store(false);
}

void InputHookRuntime::run_mouse_hook_thread() {
  shell::log(shell::LogLevel::info, mouse_target, "[mouse-hook] thread starting");
  auto hook = platform::set_low_level_mouse_hook(
      [this](std::int32_t code, platform::WParam message, const platform::MsLlHookStruct& info) {
        return mouse_hook_.handle(code, message, info);
      });
  if (!hook) {
    shell::log(shell::LogLevel::error, mouse_target,
               "[mouse-hook] install failed: " + platform::win32_error_text(hook.error().code));
    mouse_running_.store(false);
    return;
  }
  const platform::ThreadId self = platform::get_current_thread_id();
  {
    std::lock_guard lock(mouse_registration_.mutex);
    mouse_registration_.registered = true;
    mouse_registration_.thread_id = self;
  }
  if (mouse_stop_requested_.load())
    (void)platform::post_thread_message(self, platform::wm::quit, 0, 0);
  shell::log(shell::LogLevel::info, mouse_target,
             "[mouse-hook] installed threadId=" + std::to_string(self));
  platform::Message message;
  while (platform::get_message(message, platform::null_hwnd, 0, 0) > 0) {
  }
  shell::log(shell::LogLevel::warn, mouse_target,
             "[mouse-hook] message loop exited threadId=" + std::to_string(self));
  (void)platform::unhook_windows_hook_ex(*hook);
  {
    std::lock_guard lock(mouse_registration_.mutex);
    mouse_registration_.registered = false;
  }
  shell::log(shell::LogLevel::info, mouse_target,
             "[mouse-hook] stopped threadId=" + std::to_string(self));
  // The last thing this thread does: once the flag falls, the runtime and
  // the log it writes to may be gone.
  mouse_running_.store(false);
}

void InputHookRuntime::pump_emitters() {
  gesture_emitter_->pump();
  if (auto mailbox = keyboard_mailbox()) mailbox->pump();
  mouse_hook_.run_timers();
  pump_mouse_events();
  sessions_.expire_stale(clock_.monotonic());
}

void InputHookRuntime::pump_mouse_events() {
  const auto emit = mouse_emit();
  while (true) {
    std::optional<MouseEventMessage> message;
    {
      std::lock_guard lock(slots_mutex_);
      auto received = mouse_receiver_.try_recv();
      if (!received) return;
      message = std::move(*received);
    }
    mouse_hook_.event_queue().deliver(*message, emit);
  }
}

void InputHookRuntime::on_continuity_closed() {
  {
    std::lock_guard lock(modifiers_.state_lock());
    gestures_.reset();
    modifiers_.reset_for_close();
  }
  mouse_hook_.reset_for_close();
  sessions_.reset_for_continuity();
}

void InputHookRuntime::on_continuity_reopened() {
  {
    std::lock_guard lock(modifiers_.state_lock());
    const std::uint8_t held = read_async_side_modifiers();
    gestures_.reset();
    modifiers_.reset_for_reopen(held);
  }
  mouse_hook_.reset_for_reopen();
}

void InputHookRuntime::run_timer_thread() {
  // Wakes for an armed long press and at least once a second for the
  // session expiry; the waits follow the injected clock.
  std::unique_lock lock(timer_mutex_);
  while (!timer_stopped_) {
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(session_expiry_tick);
    if (auto due = mouse_hook_.next_timer_due()) {
      const auto remaining = *due - clock_.monotonic();
      if (remaining < wait)
        wait = remaining.count() > 0
                   ? std::chrono::duration_cast<std::chrono::nanoseconds>(remaining)
                   : std::chrono::nanoseconds{0};
    }
    timer_changed_.wait_for(lock, wait);
    if (timer_stopped_) return;
    lock.unlock();
    mouse_hook_.run_timers();
    sessions_.expire_stale(clock_.monotonic());
    lock.lock();
  }
}

}  // namespace velquist_lib::hooks
