#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "src/platform/clipboard.h"
#include "src/shell/log.h"
#include "tests/hooks/hooks_fixture.h"

namespace velquist_lib::hooks::testing {
namespace {

using namespace std::chrono_literals;
namespace vk = platform::vk;

struct Step {
  std::uint16_t key = 0;  // 0: only time passes
  bool up = false;
  std::chrono::milliseconds then{0};
};

class GestureTest : public HooksTest {
 protected:
  std::vector<std::string> gestures() {
    std::vector<std::string> out;
    for (const auto& event : events("gesture-event")) {
      out.push_back(event.payload["slot"].get<std::string>() + " " +
                    event.payload["event"].get<std::string>());
    }
    return out;
  }
};

TEST_F(GestureTest, ModifierTapTimingsGiveTheirGestures) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
    bool settle = true;  // let every scheduled gesture fall due before comparing
  };
  const Case cases[] = {
      {"tap releases 250 ms after the key goes up",
       {{vk::lcontrol, false, 100ms}, {vk::lcontrol, true, 249ms}, {0, false, 1ms}},
       {"LCtrl press", "LCtrl release"}},
      {"the scheduled release of a tap is not due before 250 ms",
       {{vk::lcontrol, false, 100ms}, {vk::lcontrol, true, 249ms}},
       {"LCtrl press"},
       false},
      {"double tap with a 200 ms gap, second press held 300 ms: persist",
       {{vk::lcontrol, false, 100ms},
        {vk::lcontrol, true, 200ms},
        {vk::lcontrol, false, 300ms},
        {vk::lcontrol, true, 1000ms}},
       {"LCtrl press", "LCtrl doublePress", "LCtrl persist"}},
      {"double tap whose second press is held 1.5 s releases 150 ms after the key goes up",
       {{vk::lcontrol, false, 100ms},
        {vk::lcontrol, true, 200ms},
        {vk::lcontrol, false, 1500ms},
        {vk::lcontrol, true, 149ms},
        {0, false, 1ms}},
       {"LCtrl press", "LCtrl doublePress", "LCtrl release"}},
      {"a 260 ms gap is two taps: the first release goes out at its due time",
       {{vk::lcontrol, false, 100ms},
        {vk::lcontrol, true, 260ms},
        {vk::lcontrol, false, 100ms},
        {vk::lcontrol, true, 300ms}},
       {"LCtrl press", "LCtrl release", "LCtrl press", "LCtrl release"}},
      {"a hold of 1.5 s releases at once",
       {{vk::lshift, false, 1500ms}, {vk::lshift, true, 0ms}},
       {"LShift press", "LShift release"}},
      {"a key of another family blocks the slot, press and release alike",
       {{vk::rcontrol, false, 10ms},
        {vk::lshift, false, 10ms},
        {vk::lshift, true, 300ms},
        {vk::rcontrol, true, 0ms}},
       {"RCtrl press", "RCtrl release"}},
      {"a key of the same family does not block",
       {{vk::rcontrol, false, 10ms},
        {vk::lcontrol, false, 300ms},
        {vk::lcontrol, true, 0ms},
        {vk::rcontrol, true, 0ms}},
       {"RCtrl press", "LCtrl press", "LCtrl release", "RCtrl release"}},
      {"key repeat presses once",
       {{vk::lmenu, false, 50ms},
        {vk::lmenu, false, 50ms},
        {vk::lmenu, false, 300ms},
        {vk::lmenu, true, 0ms}},
       {"LAlt press", "LAlt release"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_hooks();
    advance(2000ms);  // what the case before remembered is forgotten
    clear_records();
    for (const auto& step : c.steps) {
      if (step.key != 0) key(step.key, step.up);
      advance(step.then);
    }
    if (c.settle) advance(2000ms);  // nothing stale may come out later
    EXPECT_EQ(gestures(), c.expected);
    runtime().stop_input_hooks();
    while (runtime().keyboard_hook_running() || runtime().mouse_hook_running())
      std::this_thread::yield();
  }
}

TEST_F(GestureTest, PausedMatchingDropsGesturesAndResumeDeliversAgain) {
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  shell::set_log_sink([&](const shell::LogRecord& record) {
    std::lock_guard lock(lines_mutex);
    if (record.message.starts_with("[gesture] emit ") ||
        record.message.starts_with("[gesture] paused"))
      lines.push_back(record.message);
  });
  start_hooks();
  runtime().gesture_matching_paused().store(true);
  key(vk::lwin, false);
  key(vk::lwin, true);
  advance(300ms);
  EXPECT_TRUE(gestures().empty());
  runtime().gesture_matching_paused().store(false);
  key(vk::lwin, false);
  EXPECT_EQ(gestures(), (std::vector<std::string>{"LWin press"}));
  runtime().stop_input_hooks();
  shell::set_log_sink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"[gesture] paused, skip LWin press",
                                             "[gesture] paused, skip LWin release",
                                             "[gesture] emit LWin press"}));
}

TEST_F(GestureTest, GesturePayloadCarriesEpochCursorAndSource) {
  ForeignWindow window(desktop(), platform::Rect{100, 100, 500, 400}, true);
  start_hooks();
  (void)platform::set_cursor_pos(120, 130);
  key(vk::rshift, false);
  const auto sent = events("gesture-event");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload["input_epoch"], 1);
  EXPECT_EQ(sent[0].payload["slot"], "RShift");
  EXPECT_EQ(sent[0].payload["event"], "press");
  EXPECT_EQ(sent[0].payload["cursor"], (core::Json{{"x", 120}, {"y", 130}}));
  EXPECT_EQ(sent[0].payload["source_hwnd"], static_cast<std::int64_t>(window.hwnd().value));
  EXPECT_EQ(sent[0].payload["source_pid"], window.process());
  EXPECT_FALSE(sent[0].payload.contains("source_process"));
}

TEST_F(GestureTest, CapsuleInForegroundLeavesTheMachineUntouched) {
  ForeignWindow capsule(desktop(), platform::Rect{0, 0, 300, 50}, false, "CapsuleHost");
  capsule_.store(capsule.hwnd().value);
  start_hooks();
  const auto before = runtime().gestures().generation(GestureSlot::lctrl);
  key(vk::lcontrol, false);
  key(vk::lcontrol, true);
  advance(300ms);
  EXPECT_TRUE(gestures().empty());
  EXPECT_EQ(runtime().gestures().generation(GestureSlot::lctrl), before);
}

class ShortcutTest : public HooksTest {};

TEST_F(ShortcutTest, CtrlCGivesOneTriggerWithTheClipboardSequence) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> held;
    std::size_t expected;
  };
  const Case cases[] = {
      {"Ctrl+C", {vk::lcontrol}, 1},
      {"right Ctrl+C", {vk::rcontrol}, 1},
      {"Shift+Ctrl+C", {vk::lshift, vk::lcontrol}, 0},
      {"Alt+Ctrl+C", {vk::lmenu, vk::lcontrol}, 0},
      {"C alone", {}, 0},
  };
  ForeignWindow window(desktop(), platform::Rect{100, 100, 500, 400}, true);
  runtime().set_trigger_actions({TriggerAction::copy});
  start_hooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_records();
    // Another program writes the clipboard first, so the number is not the initial one.
    ASSERT_TRUE(platform::open_clipboard(platform::null_hwnd).has_value());
    (void)platform::empty_clipboard();
    (void)platform::close_clipboard();
    const std::uint32_t sequence = platform::get_clipboard_sequence_number();
    for (auto held : c.held) key(held, false);
    key('C', false);
    key('C', true);
    for (auto held : c.held) key(held, true);
    const auto triggers = keyboard_triggers();
    ASSERT_EQ(triggers.size(), c.expected);
    if (c.expected == 1) {
      const auto json = to_json(triggers[0]);
      EXPECT_EQ(json["event"], "KeyboardShortcutTrigger");
      EXPECT_EQ(json["data"]["action"], "Copy");
      EXPECT_EQ(json["data"]["clipboardSequence"], sequence);
      EXPECT_EQ(json["data"]["sourcePid"], window.process());
      EXPECT_EQ(json["input_epoch"], 1);
    }
  }
}

TEST_F(ShortcutTest, MatchedShortcutWithCapsuleInForegroundSendsNothingAndDoesNotDismiss) {
  ForeignWindow capsule(desktop(), platform::Rect{0, 0, 300, 50}, false, "CapsuleHost");
  capsule_.store(capsule.hwnd().value);
  runtime().set_trigger_actions({TriggerAction::copy});
  start_hooks();
  key(vk::lcontrol, false);
  key('C', false);
  key('C', true);
  key(vk::lcontrol, true);
  EXPECT_TRUE(keyboard_triggers().empty());
  EXPECT_TRUE(events("light-window-dismiss").empty());
}

TEST_F(ShortcutTest, PhysicalKeyDismissesAVisibleCapsuleInTheBackground) {
  ForeignWindow capsule(desktop(), platform::Rect{0, 0, 300, 50}, false, "CapsuleHost");
  capsule_.store(capsule.hwnd().value);
  ForeignWindow other(desktop(), platform::Rect{100, 100, 500, 400}, true);
  start_hooks();
  key('K', false);
  const auto dismissed = events("light-window-dismiss");
  ASSERT_EQ(dismissed.size(), 1u);
  EXPECT_EQ(dismissed[0].payload["source"], "keyboard");
  EXPECT_EQ(dismissed[0].payload["reason"], "physical-key");
  EXPECT_EQ(dismissed[0].payload["emitted_at_ms"], clock_.unix_ms());
  EXPECT_EQ(dismissed[0].payload["input_epoch"], 1);
  // Another program's injected key does not dismiss.
  clear_records();
  platform::KeyboardInput injected{.vk = 'K'};
  ASSERT_EQ(platform::send_input({injected}).inserted, 1u);
  runtime().pump_emitters();
  EXPECT_TRUE(events("light-window-dismiss").empty());
}

TEST_F(ShortcutTest, SelectionKeysReleasedGiveSelectionTriggers) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> held;
    std::uint16_t key;
    std::size_t expected;
  };
  const Case cases[] = {
      {"Shift+Right", {vk::lshift}, vk::right, 1},
      {"Alt+Shift+Right", {vk::lmenu, vk::lshift}, vk::right, 0},
      {"Ctrl+A", {vk::lcontrol}, 'A', 1},
      {"Ctrl+Shift+A", {vk::lcontrol, vk::lshift}, 'A', 0},
      {"Ctrl+Shift+End", {vk::lcontrol, vk::lshift}, vk::end, 1},
      {"Right alone", {}, vk::right, 0},
  };
  ForeignWindow window(desktop(), platform::Rect{100, 100, 500, 400}, true);
  start_hooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_records();
    for (auto held : c.held) key(held, false);
    key(c.key, false);
    key(c.key, true);
    for (auto held : c.held) key(held, true);
    const auto triggers = keyboard_triggers();
    ASSERT_EQ(triggers.size(), c.expected);
    if (c.expected == 1) {
      EXPECT_EQ(to_json(triggers[0])["event"], "KeyboardSelectionTrigger");
    }
  }
}

TEST_F(ShortcutTest, OwnInjectedKeysAreCountedApartAndNeverTouchTheCache) {
  start_hooks();
  auto own = [](std::uint16_t vk_code, bool up) {
    return platform::KeyboardInput{.vk = vk_code,
                                   .flags = up ? platform::keyeventf::keyup : 0u,
                                   .extra_info = own_injection_marker};
  };
  ASSERT_EQ(platform::send_input({own(vk::lcontrol, false), own('C', false), own('C', true),
                                  own(vk::lcontrol, true)})
                .inserted,
            4u);
  runtime().pump_emitters();
  EXPECT_EQ(runtime().counters().own_injected_key_counter.load(), 4u);
  EXPECT_EQ(runtime().counters().hook_event_counter.load(), 0u);
  EXPECT_TRUE(events("gesture-event").empty());
  // Someone else's injected Shift is the user's count but still leaves the cache alone.
  ASSERT_EQ(platform::send_input({platform::KeyboardInput{.vk = vk::lshift}}).inserted, 1u);
  EXPECT_EQ(runtime().counters().hook_event_counter.load(), 1u);
  EXPECT_EQ(runtime().modifiers().cached(), 0);
  key(vk::rshift, false);
  EXPECT_EQ(runtime().counters().hook_event_counter.load(), 2u);
  EXPECT_EQ(runtime().modifiers().cached(), 0x20);
}

TEST_F(ShortcutTest, ReconciliationBridgesARecentShiftAndClearsAStaleOne) {
  struct Case {
    const char* name;
    std::chrono::milliseconds after;
    ModifierState expected;
  };
  const Case cases[] = {
      {"within the bridge", 100ms, ModifierState{.shift = true, .shift_bridged = true}},
      {"past the bridge", 101ms, ModifierState{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hook saw Shift go down but missed its release: the key state says up.
    {
      std::lock_guard lock(runtime().modifiers().state_lock());
      runtime().modifiers().track_key(vk::lshift, false);
      runtime().modifiers().track_key(vk::lshift, true);
    }
    advance(c.after);
    EXPECT_EQ(runtime().modifiers().read_modifier_state({}, "test"), c.expected);
    // Clear whatever is left before the next case.
    advance(1000ms);
    (void)runtime().modifiers().read_modifier_state({}, "test");
  }
}

}  // namespace
}  // namespace velquist_lib::hooks::testing
