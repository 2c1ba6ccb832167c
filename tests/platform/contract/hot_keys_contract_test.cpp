#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "src/platform/hot_keys.h"
#include "tests/platform/contract/desktop_fixture.h"

namespace platform::contract {
namespace {

struct KeyPress {
  std::vector<std::uint16_t> held;
  std::uint16_t key = 0;
};

// A registered combination, a press, and whether the press is taken as it.
struct PressCase {
  const char* name;
  std::uint32_t modifiers;
  std::uint16_t key;
  KeyPress press;
  bool taken;
};

const std::vector<PressCase>& press_cases() {
  static const std::vector<PressCase> cases{
      {"Ctrl+Alt+D", mod::control | mod::alt, 'D', {{vk::lcontrol, vk::lmenu}, 'D'}, true},
      {"right-hand modifiers count the same",
       mod::control | mod::alt,
       'D',
       {{vk::rcontrol, vk::rmenu}, 'D'},
       true},
      {"an extra modifier does not match",
       mod::control | mod::alt,
       'D',
       {{vk::lcontrol, vk::lmenu, vk::lshift}, 'D'},
       false},
      {"a missing modifier does not match",
       mod::control | mod::alt,
       'D',
       {{vk::lcontrol}, 'D'},
       false},
      {"a key alone", 0, vk::f1 + 8, {{}, static_cast<std::uint16_t>(vk::f1 + 8)}, true},
  };
  return cases;
}

// With Alt+Q (norepeat) registered as id 1 by another thread: what this
// thread's registrations and removals answer.
void expect_registration_errors() {
  struct Case {
    const char* name;
    std::function<Win32Result<void>()> call;
    std::uint32_t error;  // 0: succeeds
  };
  const Case cases[] = {
      {"the same keys again, even without norepeat",
       [] { return register_hot_key(null_hwnd, 2, mod::alt, 'Q'); },
       error_code::hotkey_already_registered},
      {"an id nobody registered", [] { return unregister_hot_key(null_hwnd, 99); },
       error_code::hotkey_not_registered},
      {"another thread's id", [] { return unregister_hot_key(null_hwnd, 1); },
       error_code::hotkey_not_registered},
      {"another combination",
       [] { return register_hot_key(null_hwnd, 3, mod::alt | mod::shift, 'Q'); }, 0},
      {"removing it again", [] { return unregister_hot_key(null_hwnd, 3); }, 0},
      {"removing it twice", [] { return unregister_hot_key(null_hwnd, 3); },
       error_code::hotkey_not_registered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = c.call();
    if (c.error == 0) {
      EXPECT_TRUE(result.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code, c.error);
    }
  }
}

#if VELQUIST_CONTRACT_MODEL

// A program thread that registers hot keys for itself (no window) and keeps
// the WM_HOTKEY messages its queue gets.
class HotKeyThread {
 public:
  HotKeyThread(standin::Desktop& desktop, std::function<void()> on_start) : desktop_(desktop) {
    auto started = desktop.start_thread(desktop.self_process_id(), "hotkeys", [this, on_start] {
      on_start();
      ready_ = true;
      Message message;
      while (get_message(message, null_hwnd, 0, 0) > 0) {
        std::lock_guard lock(mutex_);
        if (message.message == wm_hotkey) hot_keys_.push_back(message);
        if (message.message == marker_message) markers_seen_ = message.wparam;
      }
    });
    thread_id_ = started.value_or(0);
    while (!ready_) std::this_thread::yield();
  }
  ~HotKeyThread() {
    (void)post_thread_message(thread_id_, wm::quit, 0, 0);
    while (desktop_.thread_alive(thread_id_)) std::this_thread::yield();
  }
  std::vector<Message> hot_keys() {
    // A marker posted after the input is seen once the queue got that far.
    const WParam marker = ++markers_posted_;
    (void)post_thread_message(thread_id_, marker_message, marker, 0);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (markers_seen_ == marker) return hot_keys_;
      }
      std::this_thread::yield();
    }
  }

 private:
  standin::Desktop& desktop_;
  ThreadId thread_id_ = 0;
  std::atomic<bool> ready_{false};
  std::mutex mutex_;
  static constexpr std::uint32_t marker_message = 0x8001;
  WParam markers_posted_ = 0;
  std::vector<Message> hot_keys_;  // guarded by mutex_
  WParam markers_seen_ = 0;        // guarded by mutex_
};

TEST(HotKeysContract, PressesOfRegisteredCombinationsBecomeHotKeyMessages) {
  for (const auto& c : press_cases()) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock;
    standin::DesktopScope scope(clock);
    const ProcessId app =
        scope->add_process(standin::ProcessSpec{.image_path = "C:\\Apps\\notes.exe"});
    PumpThread window(scope.desktop(), app, "NotesWindow");
    ASSERT_TRUE(scope->user_activate(window.hwnd()).has_value());
    Win32Result<void> registered;
    HotKeyThread thread(scope.desktop(),
                        [&] { registered = register_hot_key(null_hwnd, 7, c.modifiers, c.key); });
    ASSERT_TRUE(registered.has_value());
    for (auto held : c.press.held) scope->inject_key(held, false);
    scope->inject_key(c.press.key, false);
    scope->inject_key(c.press.key, true);
    for (auto held : c.press.held) scope->inject_key(held, true);
    const auto hot_keys = thread.hot_keys();
    ASSERT_EQ(hot_keys.size(), c.taken ? 1u : 0u);
    ASSERT_TRUE(scope->wait_process_idle(app, 1000));
    bool window_saw_press = false;
    for (const auto& message : window.received(wm::keydown, wm::syskeydown)) {
      if ((message.message == wm::keydown || message.message == wm::syskeydown) &&
          message.wparam == c.press.key) {
        window_saw_press = true;
      }
    }
    EXPECT_EQ(window_saw_press, !c.taken);
    if (c.taken) {
      EXPECT_EQ(hot_keys[0].wparam, 7u);
      EXPECT_EQ(hot_keys[0].lparam,
                static_cast<LParam>((static_cast<std::uint32_t>(c.key) << 16) | c.modifiers));
    }
  }
}

// A press of the program's hot key lets it take the foreground from another
// program's window (Windows gives the process the hot key goes to the right
// to set the foreground window), so a window it shows then gets the keys.
TEST(HotKeysContract, AHotKeyPressLetsItsProcessTakeTheForeground) {
  core::ManualClock clock;
  standin::DesktopScope scope(clock);
  const ProcessId app =
      scope->add_process(standin::ProcessSpec{.image_path = "C:\\Apps\\player.exe"});
  PumpThread foreign(scope.desktop(), app, "PlayerWindow");
  PumpThread own(scope.desktop(), scope->self_process_id(), "OverlayWindow");
  ASSERT_TRUE(scope->user_activate(foreign.hwnd()).has_value());
  Win32Result<void> registered;
  HotKeyThread thread(scope.desktop(),
                      [&] { registered = register_hot_key(null_hwnd, 3, mod::alt, 'L'); });
  ASSERT_TRUE(registered.has_value());
  // Alt goes to the player, the foreground window: still the player's turn.
  scope->inject_key(vk::lmenu, false);
  ASSERT_TRUE(scope->wait_process_idle(app, 1000));
  EXPECT_FALSE(set_foreground_window(own.hwnd()));
  EXPECT_EQ(get_foreground_window(), foreign.hwnd());
  scope->inject_key('L', false);
  scope->inject_key('L', true);
  scope->inject_key(vk::lmenu, true);
  ASSERT_EQ(thread.hot_keys().size(), 1u);
  EXPECT_TRUE(set_foreground_window(own.hwnd()));
  EXPECT_EQ(get_foreground_window(), own.hwnd());
}

TEST(HotKeysContract, RegistrationErrorsTable) {
  core::ManualClock clock;
  standin::DesktopScope scope(clock);
  Win32Result<void> first;
  HotKeyThread owner(scope.desktop(), [&] {
    first = register_hot_key(null_hwnd, 1, mod::alt | mod::norepeat, 'Q');
  });
  ASSERT_TRUE(first.has_value());
  expect_registration_errors();
}

TEST(HotKeysContract, NoRepeatTakesTheRepeatsWithoutMessages) {
  core::ManualClock clock;
  standin::DesktopScope scope(clock);
  Win32Result<void> registered;
  HotKeyThread thread(scope.desktop(), [&] {
    registered = register_hot_key(null_hwnd, 5, mod::control | mod::norepeat, 'K');
  });
  ASSERT_TRUE(registered.has_value());
  scope->inject_key(vk::lcontrol, false);
  scope->inject_key('K', false);
  scope->inject_key('K', false);  // auto-repeat
  scope->inject_key('K', true);
  scope->inject_key(vk::lcontrol, true);
  EXPECT_EQ(thread.hot_keys().size(), 1u);
}

#else

// A thread of the test program that registers hot keys for itself (no window)
// and keeps the WM_HOTKEY messages its queue gets.
class HotKeyThread {
 public:
  explicit HotKeyThread(std::function<void()> on_start) {
    thread_ = std::thread([this, on_start] {
      Message message;
      (void)peek_message(message, null_hwnd, 0, 0,
                         pm::noremove);  // the queue exists before the keys
      on_start();
      thread_id_ = get_current_thread_id();
      ready_ = true;
      while (get_message(message, null_hwnd, 0, 0) > 0) {
        std::lock_guard lock(mutex_);
        if (message.message == wm_hotkey) hot_keys_.push_back(message);
        if (message.message == marker_message) markers_seen_ = message.wparam;
      }
    });
    while (!ready_) std::this_thread::yield();
  }
  ~HotKeyThread() {
    (void)post_thread_message(thread_id_, wm::quit, 0, 0);
    thread_.join();
  }
  std::vector<Message> hot_keys() {
    std::lock_guard lock(mutex_);
    return hot_keys_;
  }
  // What arrived before a marker posted now came back through the queue.
  std::vector<Message> drained_hot_keys() {
    const WParam marker = ++markers_posted_;
    (void)post_thread_message(thread_id_, marker_message, marker, 0);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < bound) {
      {
        std::lock_guard lock(mutex_);
        if (markers_seen_ == marker) break;
      }
      std::this_thread::yield();
    }
    return hot_keys();
  }

 private:
  static constexpr std::uint32_t marker_message = 0x8001;
  WParam markers_posted_ = 0;
  WParam markers_seen_ = 0;  // guarded by mutex_
  std::thread thread_;
  std::atomic<ThreadId> thread_id_{0};
  std::atomic<bool> ready_{false};
  std::mutex mutex_;
  std::vector<Message> hot_keys_;  // guarded by mutex_
};

KeyboardInput hot_key_input(std::uint16_t virtual_key, bool up) {
  return KeyboardInput{virtual_key, 0, up ? keyeventf::keyup : 0u, 0, 0};
}

// The system delivers input on threads of its own: a case waits until the key
// reached the hot-key thread or the window, or the bound.
constexpr auto hot_key_delivery_bound = std::chrono::seconds(10);

TEST(HotKeysContract, PressesOfRegisteredCombinationsBecomeHotKeyMessages) {
  for (const auto& c : press_cases()) {
    SCOPED_TRACE(c.name);
    ::contract::ContractDesktop desktop;
    PumpThread window(desktop.host(), get_current_process_id(), "NotesWindow");
    ASSERT_TRUE(set_foreground_window(window.hwnd()));
    Win32Result<void> registered;
    {
      HotKeyThread thread([&] { registered = register_hot_key(null_hwnd, 7, c.modifiers, c.key); });
      ASSERT_TRUE(registered.has_value());
      std::vector<Input> inputs;
      for (auto held : c.press.held) inputs.push_back(hot_key_input(held, false));
      inputs.push_back(hot_key_input(c.press.key, false));
      inputs.push_back(hot_key_input(c.press.key, true));
      for (auto held : c.press.held) inputs.push_back(hot_key_input(held, true));
      ASSERT_EQ(send_input(inputs).inserted, inputs.size());
      auto window_saw_press = [&] {
        for (const auto& message : window.received(wm::keydown, wm::syskeydown)) {
          if (message.wparam == c.press.key) return true;
        }
        return false;
      };
      // A taken press is waited for at the hot-key thread, an untaken one at the window.
      const auto bound = std::chrono::steady_clock::now() + hot_key_delivery_bound;
      while ((c.taken ? thread.hot_keys().empty() : !window_saw_press()) &&
             std::chrono::steady_clock::now() < bound) {
        std::this_thread::yield();
      }
      // One round trip more to each: whatever else was on its way has arrived.
      (void)send_message(window.hwnd(), wm::null, 0, 0);
      const auto hot_keys = thread.drained_hot_keys();
      ASSERT_EQ(hot_keys.size(), c.taken ? 1u : 0u);
      // Windows keeps a taken press from the focused window; Wine passes it on as well, so only
      // an untaken press is compared.
      if (!c.taken) {
        EXPECT_TRUE(window_saw_press());
      }
      if (c.taken) {
        EXPECT_EQ(hot_keys[0].wparam, 7u);
        EXPECT_EQ(hot_keys[0].lparam,
                  static_cast<LParam>((static_cast<std::uint32_t>(c.key) << 16) | c.modifiers));
      }
    }
  }
}

TEST(HotKeysContract, RegistrationErrorsTable) {
  Win32Result<void> first;
  HotKeyThread owner(
      [&] { first = register_hot_key(null_hwnd, 1, mod::alt | mod::norepeat, 'Q'); });
  ASSERT_TRUE(first.has_value());
  expect_registration_errors();
}

TEST(HotKeysContract, NoRepeatTakesTheRepeatsWithoutMessages) {
  CONTRACT_SKIP_UNDER_WINE(
      "Wine's hot keys ignore MOD_NOREPEAT: a repeated press posts a second WM_HOTKEY");
}

#endif

}  // namespace
}  // namespace platform::contract
