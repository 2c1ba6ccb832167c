#include "src/hooks/raw_input_listener.h"

#include <chrono>
#include <exception>

#include "src/hooks/light_window.h"
#include "src/hooks/mouse_shortcuts.h"
#include "src/platform/input.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {

constexpr std::string_view raw_input_log_target = "velquist_lib::hooks::raw_input";

void log(shell::LogLevel level, std::string message) {
  shell::log(level, raw_input_log_target, std::move(message));
}

std::vector<std::string> held_modifiers() {
  std::vector<std::string> names;
  if (is_key_down(platform::vk::lcontrol) || is_key_down(platform::vk::rcontrol))
    names.emplace_back("Ctrl");
  if (is_key_down(platform::vk::lwin) || is_key_down(platform::vk::rwin))
    names.emplace_back("Meta");
  if (is_key_down(platform::vk::lmenu) || is_key_down(platform::vk::rmenu))
    names.emplace_back("Alt");
  if (is_key_down(platform::vk::lshift) || is_key_down(platform::vk::rshift))
    names.emplace_back("Shift");
  return names;
}

core::Json trigger_json(const MouseTriggerSpec& spec) {
  return core::Json{{"button", spec.button}, {"kind", "mouse"}, {"modifiers", spec.modifiers}};
}

// The raw button-down flags the listener reports, in the order it tests them.
struct RawButton {
  std::uint16_t flag;
  std::string_view name;
};
constexpr std::uint16_t ri_mouse_button_4_down = 0x0040;
constexpr std::uint16_t ri_mouse_button_5_down = 0x0100;
constexpr RawButton raw_buttons[] = {
    {platform::ri_mouse::right_button_down, "MB2"},
    {platform::ri_mouse::middle_button_down, "MB3"},
    {ri_mouse_button_4_down, "MB4"},
    {ri_mouse_button_5_down, "MB5"},
};

}  // namespace

RawInputListener::RawInputListener(InputContinuity& continuity, std::atomic<bool>& capture_active,
                                   std::atomic<bool>& shortcut_listener_enabled,
                                   CapsuleWindowSource capsule, Emit emit)
    : continuity_(continuity),
      capture_active_(capture_active),
      shortcut_listener_enabled_(shortcut_listener_enabled),
      capsule_(std::move(capsule)),
      emit_(std::move(emit)) {}

RawInputListener::~RawInputListener() {
  capture_active_.store(false);
  shortcut_listener_enabled_.store(false);
  stop_raw_input_listener();
  std::lock_guard lock(threads_mutex_);
  if (listener_thread_.joinable()) listener_thread_.join();
  if (emitter_thread_.joinable()) emitter_thread_.join();
}

bool RawInputListener::listening() const {
  std::lock_guard lock(thread_id_mutex_);
  return thread_id_ != 0;
}

void RawInputListener::ensure_raw_input_listener() {
  std::lock_guard threads(threads_mutex_);
  if (running_.exchange(true)) {
    bool stopping = false;
    {
      std::lock_guard lock(sender_mutex_);
      stopping = !sender_;
    }
    if (!stopping) {
      log(shell::LogLevel::debug, "[raw_input] ensure_running: already running");
      return;
    }
    // A stop is under way: its listener has been told to end; wait for it
    // rather than leave the capture without a listener.
    if (listener_thread_.joinable()) listener_thread_.join();
    running_.store(true);
  }
  log(shell::LogLevel::debug, "[raw_input] ensure_running: spawning thread");
  stop_requested_.store(false);
  auto ends =
      core::bounded_channel<Message>(raw_input_queue_capacity, core::Overflow::reject_newest);
  {
    std::lock_guard lock(sender_mutex_);
    sender_ = std::move(ends.sender);
  }
  // The threads of an earlier run have ended or end now: their sender is gone.
  if (listener_thread_.joinable()) listener_thread_.join();
  if (emitter_thread_.joinable()) emitter_thread_.join();
  emitter_thread_ = std::thread(
      [this, receiver = std::move(ends.receiver)]() mutable { run_emitter(std::move(receiver)); });
  listener_thread_ = std::thread([this] { run_listener(); });
}

void RawInputListener::stop_raw_input_listener() {
  if (capture_active_.load() || shortcut_listener_enabled_.load()) return;
  {
    core::Sender<Message> released;
    std::lock_guard lock(sender_mutex_);
    released = std::move(sender_);
    sender_ = core::Sender<Message>{};
  }
  stop_requested_.store(true);
  std::lock_guard lock(thread_id_mutex_);
  if (thread_id_ != 0) (void)platform::post_thread_message(thread_id_, platform::wm::quit, 0, 0);
}

void RawInputListener::run_listener() {
  try {
    log(shell::LogLevel::debug, "[raw_input] thread started");
    platform::WindowClass window_class;
    window_class.name = std::string(raw_input_window_class);
    window_class.style = platform::cs::hredraw | platform::cs::vredraw;
    window_class.procedure = [this](platform::Hwnd hwnd, std::uint32_t message,
                                    platform::WParam wparam, platform::LParam lparam) {
      if (message == platform::wm::input) {
        if (auto raw = platform::get_raw_input_data(lparam)) {
          for (const auto& button : raw_buttons) {
            if ((raw->button_flags & button.flag) == 0) continue;
            handle_raw_mouse_button(button.name);
            handled_presses_.fetch_add(1);
          }
        }
      }
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    };
    const bool registered = platform::register_class(window_class).has_value();
    log(shell::LogLevel::debug,
        std::string("[raw_input] message-window class registration succeeded=") +
            (registered ? "true" : "false"));
    platform::CreateWindowParams params;
    params.class_name = window_class.name;
    params.parent = platform::hwnd_message;
    auto window = platform::create_window_ex(params);
    if (!window) {
      log(shell::LogLevel::error,
          "[raw_input] CreateWindowExW failed: " + platform::win32_error_text(window.error().code));
      running_.store(false);
      return;
    }
    log(shell::LogLevel::debug, "[raw_input] message window created");
    // Without the registration no press ever arrives; the loop still runs so stop() ends it as
    // usual.
    if (auto sink = platform::register_raw_input_devices({platform::RawInputDevice{
            platform::hid_usage_page_generic, platform::hid_usage_generic_mouse,
            platform::ridev::inputsink, *window}});
        !sink) {
      log(shell::LogLevel::error, "[raw_input] RegisterRawInputDevices failed: " +
                                      platform::win32_error_text(sink.error().code));
    }
    // Listening only once registered: a press before that would never arrive.
    const platform::ThreadId self = platform::get_current_thread_id();
    {
      std::lock_guard lock(thread_id_mutex_);
      thread_id_ = self;
    }
    // A stop that came before the id was known ends the loop at once.
    if (stop_requested_.load()) (void)platform::post_thread_message(self, platform::wm::quit, 0, 0);
    log(shell::LogLevel::debug, "[raw_input] raw input registered, entering message loop");
    platform::Message message;
    while (platform::get_message(message, platform::null_hwnd, 0, 0) > 0) {
      platform::translate_message(message);
      platform::dispatch_message(message);
    }
    log(shell::LogLevel::debug, "[raw_input] message loop exited, cleaning up");
    (void)platform::register_raw_input_devices(
        {platform::RawInputDevice{platform::hid_usage_page_generic,
                                  platform::hid_usage_generic_mouse,
                                  platform::ridev::remove,
                                  {}}});
    (void)platform::destroy_window(*window);
  } catch (const std::exception& error) {
    log(shell::LogLevel::error, std::string("[thread-panic] raw-input-listener: ") + error.what());
  }
  {
    std::lock_guard lock(thread_id_mutex_);
    thread_id_ = 0;
  }
  running_.store(false);
}

void RawInputListener::handle_raw_mouse_button(std::string_view button) {
  if (!continuity_.is_open()) return;
  const auto epoch = continuity_.stable_open_epoch();
  if (!epoch) return;
  MouseTriggerSpec spec;
  spec.button = static_cast<std::uint32_t>(button.back() - '0');
  spec.modifiers = held_modifiers();
  const std::string text = format_mouse_trigger_text(spec);
  const bool recording = capture_active_.load();
  const bool listening = shortcut_listener_enabled_.load();
  log(shell::LogLevel::trace, "[raw_input] emit_button: " + text +
                                  " recording=" + (recording ? "true" : "false") +
                                  " listening=" + (listening ? "true" : "false"));
  if (recording) {
    queue_raw_input_event(*epoch, mouse_button_capture_event,
                          core::Json{{"trigger", trigger_json(spec)}});
    return;
  }
  if (!listening) return;
  if (!probe_light_window_at(capsule_, cursor_position()).outside()) {
    log(shell::LogLevel::debug,
        "[raw_input] skip mouse-button-pressed reason=light-window shortcut=" + text);
  } else {
    log(shell::LogLevel::debug,
        "[raw_input] " + text + " is MB2-MB5, handled by WH_MOUSE_LL, skip");
  }
}

void RawInputListener::queue_raw_input_event(std::uint64_t epoch, std::string_view event,
                                             core::Json payload) {
  auto stamped = continuity_.stamp_native_input_event(epoch, std::move(payload));
  if (!stamped) return;
  std::lock_guard lock(sender_mutex_);
  if (!sender_) return;
  (void)sender_.send(Message{std::string(event), epoch, std::move(*stamped)});
}

void RawInputListener::run_emitter(core::Receiver<Message> receiver) {
  while (true) {
    auto message = receiver.recv();
    if (!message) return;
    if (!continuity_.is_current(message->input_epoch)) continue;
    if (!emit_) continue;
    try {
      emit_(message->name, message->payload);
    } catch (const std::exception& error) {
      log(shell::LogLevel::error,
          std::string("[thread-panic] raw-input-emitter.emit: ") + error.what());
    }
  }
}

}  // namespace velquist_lib::hooks
