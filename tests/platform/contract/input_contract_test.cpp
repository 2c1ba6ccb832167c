#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include "tests/platform/contract/desktop_fixture.h"

namespace platform::contract {
namespace {

constexpr std::uintptr_t own_extra_info = 0x5643'5155;

KeyboardInput key(std::uint16_t virtual_key, bool up) {
  return KeyboardInput{virtual_key, 0, up ? keyeventf::keyup : 0u, 0, own_extra_info};
}

// What the low-level hooks saw.
struct HookLog {
  std::mutex mutex;
  std::vector<KbdLlHookStruct> keys;
  std::vector<WParam> messages;
  std::vector<MsLlHookStruct> mice;
};

// A program thread that installs a keyboard and a mouse hook and pumps.
class HookThread {
 public:
  HookThread(ThreadHost& host, HookLog& log, std::set<std::uint32_t> swallowed)
      : host_(host), log_(log), swallowed_(std::move(swallowed)) {
    auto body = [this] {
      (void)set_low_level_keyboard_hook(
          [this](std::int32_t code, WParam message, const KbdLlHookStruct& event) {
            {
              std::lock_guard lock(log_.mutex);
              log_.keys.push_back(event);
              log_.messages.push_back(message);
            }
            if (swallowed_.contains(event.vk_code)) return LResult{1};
            return call_next_hook_ex(Hhook{}, code, message, 0);
          });
      (void)set_low_level_mouse_hook(
          [this](std::int32_t code, WParam message, const MsLlHookStruct& event) {
            {
              std::lock_guard lock(log_.mutex);
              log_.mice.push_back(event);
            }
            return call_next_hook_ex(Hhook{}, code, message, 0);
          });
      own_thread_id_ = get_current_thread_id();
      // The queue exists before anyone posts to it.
      Message message;
      (void)peek_message(message, null_hwnd, 0, 0, pm::noremove);
      ready_ = true;
      while (get_message(message, null_hwnd, 0, 0) > 0) dispatch_message(message);
    };
#if VELQUIST_CONTRACT_MODEL
    auto started = host.start_thread(host.self_process_id(), "hooks", body);
    thread_id_ = started.value_or(0);
    while (!ready_) std::this_thread::yield();
#else
    thread_ = std::thread(body);
    while (!ready_) std::this_thread::yield();
    thread_id_ = own_thread_id_;
#endif
  }
  ~HookThread() {
    (void)post_thread_message(thread_id_, wm::quit, 0, 0);
#if VELQUIST_CONTRACT_MODEL
    while (host_.thread_alive(thread_id_)) std::this_thread::yield();
#else
    thread_.join();
#endif
  }

 private:
  [[maybe_unused]] ThreadHost& host_;
  HookLog& log_;
  std::set<std::uint32_t> swallowed_;
  ThreadId thread_id_ = 0;
  std::atomic<ThreadId> own_thread_id_{0};
  std::atomic<bool> ready_{false};
#if !VELQUIST_CONTRACT_MODEL
  std::thread thread_;
#endif
};

// The system delivers injected input on threads of its own: a case waits
// until the hooks and the window have seen what it expects, or the bound.
constexpr auto system_delivery_bound = std::chrono::seconds(10);

#if VELQUIST_CONTRACT_MODEL
struct InputRoad {
  core::ManualClock clock;
  standin::DesktopScope scope{clock};
  ProcessId app = scope->add_process(standin::ProcessSpec{.image_path = "C:\\Apps\\notes.exe"});
  PumpThread window{scope.desktop(), app, "NotesWindow"};
  HookLog log;

  InputRoad() { EXPECT_TRUE(scope->user_activate(window.hwnd()).has_value()); }
  ThreadHost& host() { return scope.desktop(); }

  // The model delivers input before send_input returns.
  void wait_delivered(std::size_t, std::size_t) {}

  std::vector<std::pair<std::uint32_t, WParam>> window_keys() {
    EXPECT_TRUE(scope->wait_process_idle(app, 1000));
    return keys_received();
  }

  std::vector<std::pair<std::uint32_t, WParam>> keys_received() {
    std::vector<std::pair<std::uint32_t, WParam>> out;
    for (const auto& message : window.received(wm::keydown, wm::syskeyup)) {
      if (message.message != wm::char_) out.emplace_back(message.message, message.wparam);
    }
    return out;
  }
};
#else
struct InputRoad {
  ::contract::ContractDesktop desktop;
  PumpThread window{desktop.host(), get_current_process_id(), "NotesWindow"};
  HookLog log;

  InputRoad() { EXPECT_TRUE(set_foreground_window(window.hwnd())); }
  // The keyboard is the system's: no key a case pressed stays down for the next.
  ~InputRoad() {
    std::vector<Input> releases;
    for (std::uint16_t vk = 1; vk < 0xFF; ++vk) {
      if (vk == vk::lbutton || vk == vk::rbutton || vk == vk::mbutton) continue;
      if (get_async_key_state(vk) & 0x8000)
        releases.push_back(KeyboardInput{vk, 0, keyeventf::keyup, 0, 0});
    }
    if (!releases.empty()) (void)send_input(releases);
  }
  ThreadHost& host() { return desktop.host(); }

  void wait_delivered(std::size_t hooked, std::size_t window_key_count) {
    const auto bound = std::chrono::steady_clock::now() + system_delivery_bound;
    while (std::chrono::steady_clock::now() < bound) {
      std::size_t seen = 0;
      {
        std::lock_guard lock(log.mutex);
        seen = log.keys.size();
      }
      if (seen >= hooked && keys_received().size() >= window_key_count) break;
      std::this_thread::yield();
    }
    // One round trip more: whatever else was on its way has arrived.
    (void)send_message(window.hwnd(), wm::null, 0, 0);
  }

  std::vector<std::pair<std::uint32_t, WParam>> window_keys() { return keys_received(); }

  std::vector<std::pair<std::uint32_t, WParam>> keys_received() {
    std::vector<std::pair<std::uint32_t, WParam>> out;
    for (const auto& message : window.received(wm::keydown, wm::syskeyup)) {
      if (message.message != wm::char_) out.emplace_back(message.message, message.wparam);
    }
    return out;
  }
};
#endif

void note_model_only(const char* name, const char* reason) {
  std::printf("[ MODEL ONLY ] %s: %s\n", name, reason);
}

void note_wine_gap(const char* name, const char* reason) {
  std::printf("[ WINE GAP   ] %s: %s\n", name, reason);
}

TEST(InputContract, SendInputRoadTable) {
  struct Case {
    const char* name;
    std::vector<KeyboardInput> inputs;
    std::int32_t accept_only;  // -1: all
    std::set<std::uint32_t> swallowed;
    std::uint32_t inserted;
    std::vector<std::uint32_t> hooked_keys;  // what the hook saw, in order
    std::vector<std::pair<std::uint32_t, WParam>> window_keys;
    const char* model_only;          // why the system cannot run it; null: both run it
    const char* wine_gap = nullptr;  // what Wine does instead
  };
  const Case cases[] = {
      {"every event reaches hook then window in order",
       {key('A', false), key('A', true), key('B', false), key('B', true)},
       -1,
       {},
       4,
       {'A', 'A', 'B', 'B'},
       {{wm::keydown, 'A'}, {wm::keyup, 'A'}, {wm::keydown, 'B'}, {wm::keyup, 'B'}},
       nullptr},
      {"a swallowed key never reaches the foreground window",
       {key('K', false), key('K', true), key('M', false), key('M', true)},
       -1,
       {'K'},
       4,
       {'K', 'K', 'M', 'M'},
       {{wm::keydown, 'M'}, {wm::keyup, 'M'}},
       nullptr},
      {"a partial SendInput delivers exactly the first two",
       {key('A', false), key('A', true), key('B', false), key('B', true)},
       2,
       {},
       2,
       {'A', 'A'},
       {{wm::keydown, 'A'}, {wm::keyup, 'A'}},
       "scripts SendInput to accept only the first events"},
      {"a generic modifier reaches the hooks as its left key and the window as generic",
       {key(vk::control, false), key(vk::control, true)},
       -1,
       {},
       2,
       {vk::lcontrol, vk::lcontrol},
       {{wm::keydown, vk::control}, {wm::keyup, vk::control}},
       nullptr,
       "Wine's low-level hook sees the generic VK_CONTROL, not VK_LCONTROL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!::contract::on_model && c.model_only) {
      note_model_only(c.name, c.model_only);
      continue;
    }
    if (!::contract::on_model && c.wine_gap) {
      note_wine_gap(c.name, c.wine_gap);
      continue;
    }
    InputRoad road;
    HookThread hooks(road.host(), road.log, c.swallowed);
#if VELQUIST_CONTRACT_MODEL
    if (c.accept_only >= 0)
      road.scope->faults().accept_only("SendInput", static_cast<std::uint32_t>(c.accept_only));
#endif
    std::vector<Input> inputs(c.inputs.begin(), c.inputs.end());
    const auto result = send_input(inputs);
    EXPECT_EQ(result.inserted, c.inserted);
    road.wait_delivered(c.hooked_keys.size(), c.window_keys.size());
    std::vector<std::uint32_t> hooked;
    {
      std::lock_guard lock(road.log.mutex);
      for (const auto& event : road.log.keys) {
        hooked.push_back(event.vk_code);
        EXPECT_NE(event.flags & llkhf::injected, 0u);
        EXPECT_EQ(event.extra_info, own_extra_info);
      }
    }
    EXPECT_EQ(hooked, c.hooked_keys);
    EXPECT_EQ(road.window_keys(), c.window_keys);
  }
}

// TranslateMessage turns each key into the character the layout gives it
// (US here) with Shift, and a KEYEVENTF_UNICODE key (VK_PACKET) into its
// UTF-16 unit, a surrogate pair as two characters.
TEST(InputContract, TranslateMessageTypesTheCharactersOfTheKeys) {
  if (!::contract::on_model) {
    note_model_only("TranslateMessageTypesTheCharactersOfTheKeys",
                    "the system's keyboard layout is the user's, not always US English");
    return;
  }
  auto unicode = [](char16_t unit, bool up) {
    return KeyboardInput{0, static_cast<std::uint16_t>(unit),
                         keyeventf::unicode | (up ? keyeventf::keyup : 0u), 0, 0};
  };
  InputRoad road;
  const std::vector<Input> inputs{key(vk::shift, false),
                                  key(0xBD, false),
                                  key(0xBD, true),
                                  key('2', false),
                                  key('2', true),
                                  key(vk::shift, true),
                                  key(0xBE, false),
                                  key(0xBE, true),
                                  key(0xBF, false),
                                  key(0xBF, true),
                                  key('K', false),
                                  key('K', true),
                                  unicode(u'\u00E9', false),
                                  unicode(u'\u00E9', true),
                                  unicode(u'\xD83D', false),
                                  unicode(u'\xD83D', true),
                                  unicode(u'\xDE00', false),
                                  unicode(u'\xDE00', true)};
  EXPECT_EQ(send_input(inputs).inserted, inputs.size());
  road.wait_delivered(0, inputs.size());
  EXPECT_EQ(road.window_keys().size(), inputs.size());
  std::u16string typed;
  for (const Message& message : road.window.received(wm::char_, wm::char_))
    typed += static_cast<char16_t>(message.wparam);
  EXPECT_EQ(typed, u"_@./k\u00E9\xD83D\xDE00");
}

#if VELQUIST_CONTRACT_MODEL
TEST(InputContract, PhysicalKeysCarryNoInjectedFlag) {
  InputRoad road;
  HookThread hooks(road.scope.desktop(), road.log, {});
  road.scope->inject_key('Q', false);
  road.scope->inject_key('Q', true);
  std::lock_guard lock(road.log.mutex);
  ASSERT_EQ(road.log.keys.size(), 2u);
  EXPECT_EQ(road.log.keys[0].flags, 0u);
  EXPECT_EQ(road.log.keys[1].flags, llkhf::up);
  EXPECT_EQ(road.log.messages[0], wm::keydown);
  EXPECT_EQ(road.log.messages[1], wm::keyup);
}
#else
CONTRACT_MODEL_ONLY_TEST(InputContract, PhysicalKeysCarryNoInjectedFlag,
                         "injects keys as a keyboard would")
#endif

TEST(InputContract, InjectedMouseCarriesFlagAndExtraInfoAndMovesTheCursor) {
  InputRoad road;
  HookThread hooks(road.host(), road.log, {});
  // Absolute coordinates span the primary monitor in 0..65535: the middle is its centre.
  const Point centre{get_system_metrics(sm::cxscreen) / 2, get_system_metrics(sm::cyscreen) / 2};
  const auto result = send_input(
      {MouseInput{32768, 32768, 0, mouseeventf::move | mouseeventf::absolute, 0, own_extra_info}});
  EXPECT_EQ(result.inserted, 1u);
  const auto bound = std::chrono::steady_clock::now() + system_delivery_bound;
  for (;;) {
    {
      std::lock_guard lock(road.log.mutex);
      if (!road.log.mice.empty() || std::chrono::steady_clock::now() >= bound) break;
    }
    std::this_thread::yield();
  }
  std::lock_guard lock(road.log.mutex);
  ASSERT_EQ(road.log.mice.size(), 1u);
  EXPECT_EQ(road.log.mice[0].flags, llmhf::injected);
  EXPECT_EQ(road.log.mice[0].extra_info, own_extra_info);
  EXPECT_EQ(road.log.mice[0].pt, centre);
  EXPECT_EQ(get_cursor_pos().value(), centre);
}

TEST(InputContract, KeyStateTable) {
  struct Case {
    const char* name;
    std::vector<KeyboardInput> inputs;
    std::int32_t asked;
    std::int16_t first_read;
    std::int16_t second_read;
  };
  const Case cases[] = {
      {"held key has the high bit and the pressed bit once",
       {key('S', false)},
       'S',
       static_cast<std::int16_t>(0x8001),
       static_cast<std::int16_t>(0x8000)},
      {"released key keeps only the pressed-since bit",
       {key('S', false), key('S', true)},
       'S',
       1,
       0},
      {"the generic shift follows the left shift",
       {key(vk::lshift, false)},
       vk::shift,
       static_cast<std::int16_t>(0x8001),
       static_cast<std::int16_t>(0x8000)},
      {"a swallowed-free road leaves other keys up", {key('S', false)}, 'T', 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputRoad road;
    std::vector<Input> inputs(c.inputs.begin(), c.inputs.end());
    (void)send_input(inputs);
    road.wait_delivered(0, c.inputs.size());
    if (::contract::on_model) {
      EXPECT_EQ(get_async_key_state(c.asked), c.first_read);
      EXPECT_EQ(get_async_key_state(c.asked), c.second_read);
    } else {
      // Wine keeps no pressed-since-the-last-call bit: the down bit alone is compared.
      constexpr std::int16_t down = static_cast<std::int16_t>(0x8000);
      EXPECT_EQ(get_async_key_state(c.asked) & down, c.first_read & down);
      EXPECT_EQ(get_async_key_state(c.asked) & down, c.second_read & down);
    }
  }
}

#if VELQUIST_CONTRACT_MODEL
TEST(InputContract, MouseClickActivatesAndDoubleClickNeedsTheClassStyle) {
  InputRoad road;
  standin::Desktop& desktop = road.scope.desktop();
  PumpThread other(desktop, road.app, "OtherWindow");
  ASSERT_TRUE(
      set_window_pos(other.hwnd(), null_hwnd, 600, 500, 200, 200, swp::nozorder).has_value());
  ASSERT_TRUE(desktop.user_activate(road.window.hwnd()).has_value());
  ASSERT_TRUE(set_cursor_pos(700, 600).has_value());
  // The other window is behind; a click there activates it.
  desktop.inject_mouse(MouseInput{0, 0, 0, mouseeventf::leftdown, 0, 0});
  desktop.inject_mouse(MouseInput{0, 0, 0, mouseeventf::leftup, 0, 0});
  desktop.inject_mouse(MouseInput{0, 0, 0, mouseeventf::leftdown, 0, 0});
  desktop.inject_mouse(MouseInput{0, 0, 0, mouseeventf::leftup, 0, 0});
  EXPECT_EQ(get_foreground_window(), other.hwnd());
  EXPECT_TRUE(desktop.wait_process_idle(road.app, 1000));
  std::vector<std::uint32_t> got;
  for (const auto& message : other.received(wm::lbuttondown, wm::lbuttondblclk))
    got.push_back(message.message);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{wm::lbuttondown, wm::lbuttonup, wm::lbuttondblclk,
                                             wm::lbuttonup}));
}

TEST(InputContract, AClickAsksTheWindowWhetherItActivates) {
  struct Case {
    const char* name;
    LResult answer;  // 0: the default procedure's
    bool activates;
    bool click_arrives;
  };
  const Case cases[] = {
      {"the default activates", 0, true, true},
      {"MA_ACTIVATE", ma::activate, true, true},
      {"MA_ACTIVATEANDEAT eats the click", ma::activateandeat, true, false},
      {"MA_NOACTIVATE leaves the foreground alone", ma::noactivate, false, true},
      {"MA_NOACTIVATEANDEAT does neither", ma::noactivateandeat, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputRoad road;
    standin::Desktop& desktop = road.scope.desktop();
    PumpThread other(desktop, road.app, "OtherWindow");
    other.answer_mouse_activate(c.answer);
    ASSERT_TRUE(
        set_window_pos(other.hwnd(), null_hwnd, 600, 500, 200, 200, swp::nozorder).has_value());
    ASSERT_TRUE(desktop.user_activate(road.window.hwnd()).has_value());
    ASSERT_TRUE(set_cursor_pos(700, 600).has_value());
    desktop.inject_mouse(MouseInput{0, 0, 0, mouseeventf::leftdown, 0, 0});
    EXPECT_EQ(get_foreground_window(), c.activates ? other.hwnd() : road.window.hwnd());
    desktop.inject_mouse(MouseInput{0, 0, 0, mouseeventf::leftup, 0, 0});
    EXPECT_TRUE(desktop.wait_process_idle(road.app, 1000));
    const auto asked = other.received(wm::mouseactivate, wm::mouseactivate);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].wparam, static_cast<WParam>(other.hwnd().value));
    EXPECT_EQ(static_cast<std::uint32_t>(asked[0].lparam) >> 16, wm::lbuttondown);
    EXPECT_EQ(other.received(wm::lbuttondown, wm::lbuttondown).size(), c.click_arrives ? 1u : 0u);
    // The release is never eaten.
    EXPECT_EQ(other.received(wm::lbuttonup, wm::lbuttonup).size(), 1u);
    // A click into the window that is already active asks nothing.
    if (c.activates) {
      desktop.inject_mouse(MouseInput{0, 0, 0, mouseeventf::leftdown, 0, 0});
      desktop.inject_mouse(MouseInput{0, 0, 0, mouseeventf::leftup, 0, 0});
      EXPECT_TRUE(desktop.wait_process_idle(road.app, 1000));
      EXPECT_EQ(other.received(wm::mouseactivate, wm::mouseactivate).size(), 1u);
    }
  }
}

TEST(InputContract, HookErrorsTable) {
  core::ManualClock clock;
  standin::DesktopScope scope(clock);
  struct Case {
    const char* name;
    std::function<std::uint32_t()> call;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"unhooking an unknown hook",
       [] { return unhook_windows_hook_ex(Hhook{0x1234}).error().code; },
       error_code::invalid_hook_handle},
      {"a CBT hook on a thread of another process",
       [&] {
         const ProcessId other = scope->add_process({});
         ThreadId foreign = 0;
         auto started = scope->start_thread(other, "foreign", [] {});
         foreign = started.value_or(0);
         return set_cbt_hook(foreign, [](std::int32_t, WParam, LParam) { return LResult{0}; })
             .error()
             .code;
       },
       error_code::invalid_parameter},
      {"a scripted hook installation failure",
       [&] {
         scope->faults().fail_next("SetWindowsHookExW", error_code::access_denied);
         return set_low_level_keyboard_hook(
                    [](std::int32_t, WParam, const KbdLlHookStruct&) { return LResult{0}; })
             .error()
             .code;
       },
       error_code::access_denied},
      {"a blocked SendInput answers nothing inserted and the error",
       [&] {
         scope->faults().fail_next("SendInput", error_code::access_denied);
         return send_input({key('A', false)}).error.code;
       },
       error_code::access_denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.code);
  }
}

TEST(InputContract, SystemMetricsFollowTheMonitors) {
  core::ManualClock clock;
  standin::DesktopScope scope(clock);
  scope->set_monitors(
      {{"\\\\.\\DISPLAY1", Rect{0, 0, 2560, 1440}, Rect{0, 0, 2560, 1400}, 144, true},
       {"\\\\.\\DISPLAY2", Rect{-1920, 200, 0, 1280}, Rect{-1920, 200, 0, 1240}, 96, false}});
  struct Case {
    std::int32_t index;
    std::int32_t value;
  };
  const Case cases[] = {{sm::cxscreen, 2560},        {sm::cyscreen, 1440},
                        {sm::xvirtualscreen, -1920}, {sm::yvirtualscreen, 0},
                        {sm::cxvirtualscreen, 4480}, {sm::cyvirtualscreen, 1440},
                        {sm::cmonitors, 2},          {sm::cxdrag, 4},
                        {sm::cxdoubleclk, 4}};
  for (const auto& c : cases) EXPECT_EQ(get_system_metrics(c.index), c.value) << c.index;
  EXPECT_EQ(get_double_click_time(), 500u);
}

#else
CONTRACT_MODEL_ONLY_TEST(InputContract, MouseClickActivatesAndDoubleClickNeedsTheClassStyle,
                         "clicks as a mouse would, on the model's clock")
CONTRACT_MODEL_ONLY_TEST(InputContract, AClickAsksTheWindowWhetherItActivates,
                         "injects a physical click at a point")
CONTRACT_MODEL_ONLY_TEST(InputContract, HookErrorsTable,
                         "adds a process and scripts hook and SendInput failures")
CONTRACT_MODEL_ONLY_TEST(InputContract, SystemMetricsFollowTheMonitors, "sets the monitors")
#endif

}  // namespace
}  // namespace platform::contract
