#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/hooks/hooks_fixture.h"

namespace velquist_lib::hooks::testing {
namespace {

using namespace std::chrono_literals;
namespace mef = platform::mouseeventf;

class MouseHookTest : public HooksTest {
 protected:
  void press() { mouse(mef::leftdown); }
  void release() { mouse(mef::leftup); }
  void click_at(std::int32_t x, std::int32_t y) {
    (void)platform::set_cursor_pos(x, y);
    press();
    release();
  }
  std::vector<std::string> pointer_trigger_names() {
    std::vector<std::string> out;
    for (const auto& trigger : pointer_triggers()) out.push_back(trigger.name);
    return out;
  }
};

TEST_F(MouseHookTest, ClickSequencesOverTextAndArrowCursors) {
  struct Case {
    const char* name;
    bool text_cursor;
    int presses;
    std::vector<LeftPressDecision> expected;
    std::vector<std::uint8_t> counts;
  };
  using D = LeftPressDecision;
  const Case cases[] = {
      {"I-beam: press, double, triple",
       true,
       3,
       {D::press, D::double_click, D::triple_click},
       {1, 2, 3}},
      {"arrow: press, double, press", false, 3, {D::press, D::double_click, D::press}, {1, 2, 3}},
      {"I-beam: the fourth press is an excess click, the fifth another",
       true,
       5,
       {D::press, D::double_click, D::triple_click, D::press, D::press},
       {1, 2, 3, 4, 5}},
      {"arrow: the fifth press near the fourth starts a new double click",
       false,
       5,
       {D::press, D::double_click, D::press, D::press, D::double_click},
       {1, 2, 3, 4, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, c.text_cursor);
    start_hooks();
    advance(2000ms);
    for (int i = 0; i < c.presses; ++i) {
      SCOPED_TRACE(i);
      (void)platform::set_cursor_pos(200, 200 + (i % 2));
      press();
      EXPECT_EQ(runtime().mouse_hook().last_press_decision(),
                c.expected[static_cast<std::size_t>(i)]);
      EXPECT_EQ(runtime().mouse_hook().state().click_tracker.click_count,
                c.counts[static_cast<std::size_t>(i)]);
      // Only the first press of a sequence arms the long press.
      EXPECT_EQ(runtime().mouse_hook().long_press_due().has_value(), i == 0);
      release();
      advance(100ms);
    }
    runtime().stop_input_hooks();
    while (runtime().keyboard_hook_running() || runtime().mouse_hook_running())
      std::this_thread::yield();
  }
}

TEST_F(MouseHookTest, ClicksTooFarApartInTimeOrPlaceStartNewSequences) {
  struct Case {
    const char* name;
    std::chrono::milliseconds gap;
    std::int32_t dx;
    LeftPressDecision second;
  };
  const Case cases[] = {
      {"within the double-click time and rectangle", 499ms, 2, LeftPressDecision::double_click},
      {"at the double-click time", 500ms, 0, LeftPressDecision::press},
      {"one pixel outside the rectangle", 100ms, 3, LeftPressDecision::press},
  };
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  start_hooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    advance(2000ms);
    click_at(300, 300);
    advance(c.gap);
    (void)platform::set_cursor_pos(300 + c.dx, 300);
    press();
    EXPECT_EQ(runtime().mouse_hook().last_press_decision(), c.second);
    release();
  }
}

TEST_F(MouseHookTest, DragThresholdComesFromTheSystemMetricsAndIsStrict) {
  struct Case {
    const char* name;
    std::int32_t metric;
    std::int32_t dx;
    std::int32_t dy;
    bool met;
  };
  const Case cases[] = {
      {"exactly the metric across", 4, 4, 0, false},
      {"one past the metric across", 4, 5, 0, true},
      {"exactly a larger metric down", 10, 0, 10, false},
      {"one past a larger metric down", 10, 0, 11, true},
      {"back past it the other way", 10, -11, 0, true},
  };
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  start_hooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop().set_system_metric(platform::sm::cxdrag, c.metric);
    desktop().set_system_metric(platform::sm::cydrag, c.metric);
    advance(2000ms);
    (void)platform::set_cursor_pos(300, 300);
    press();
    mouse(mef::move, c.dx, c.dy);
    EXPECT_EQ(runtime().mouse_hook().state().drag_threshold_met, c.met);
    release();
  }
}

TEST_F(MouseHookTest, DragAcrossTextGivesOneSelectionTrigger) {
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  start_hooks();
  (void)platform::set_cursor_pos(150, 150);
  press();
  advance(50ms);
  mouse(mef::move, 60, 0);
  mouse(mef::move, 60, 2);
  advance(200ms);
  release();
  const auto triggers = pointer_triggers();
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_EQ(triggers[0].name, "drag-select");
  EXPECT_EQ(triggers[0].input_epoch, 1u);
  const auto& data = triggers[0].data;
  EXPECT_EQ(data["kind"], "drag-select");
  EXPECT_EQ(data["press"], (core::Json{{"x", 150}, {"y", 150}}));
  EXPECT_EQ(data["release"], (core::Json{{"x", 270}, {"y", 152}}));
  EXPECT_EQ(data["anchor"], data["release"]);
  EXPECT_EQ(data["sourcePid"], window.process());
  EXPECT_EQ(data["sourceHwnd"], static_cast<std::int64_t>(window.hwnd().value));
  EXPECT_EQ(data["elapsedMs"], 250);
  EXPECT_EQ(data["systemTextCursorEvidence"], true);
  EXPECT_EQ(data["hasTextEvidence"], true);
  EXPECT_EQ(data["requiresTextProbe"], false);
  EXPECT_EQ(data["reason"], "session-submitted");
  EXPECT_EQ(runtime().mouse_hook().last_trigger_mouse_seq(),
            runtime().mouse_hook().latest_mouse_seq());
}

TEST_F(MouseHookTest, SubmitDecisions) {
  struct Case {
    const char* name;
    bool text_cursor;
    std::int32_t drag_x;  // 0: no move
    std::chrono::milliseconds held;
    std::optional<std::string> trigger;
    std::string last_transition;
  };
  const Case cases[] = {
      {"a click without a drag is not a selection", true, 0, 100ms, std::nullopt,
       "drag-threshold-not-met"},
      {"a drag over an arrow cursor asks for a text probe", false, 40, 100ms, "drag-select",
       "session-submitted"},
      {"a drag held 5000 ms still submits", true, 40, 5000ms, "drag-select", "session-submitted"},
      {"a drag held 5001 ms times out", true, 40, 5001ms, std::nullopt, "session-timeout"},
      {"a release over another window rejects", true, 600, 100ms, std::nullopt, "window-changed"},
  };
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  ForeignWindow other(desktop(), platform::Rect{650, 100, 1000, 400}, false, "OtherApp");
  (void)desktop().user_activate(window.hwnd());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForeignWindow target(desktop(), platform::Rect{100, 500, 600, 700}, c.text_cursor, "Target");
    runtime().set_long_press_enabled(false);
    start_hooks();
    advance(2000ms);
    clear_records();
    (void)platform::set_cursor_pos(150, 550);
    press();
    if (c.drag_x != 0) mouse(mef::move, c.drag_x, c.drag_x == 600 ? -400 : 0);
    // The expiry pass runs on every advance: keep a long hold in one step.
    clock_.advance(c.held);
    release();
    const auto names = pointer_trigger_names();
    if (c.trigger) {
      EXPECT_EQ(names, (std::vector<std::string>{*c.trigger}));
    } else {
      EXPECT_TRUE(names.empty());
    }
    EXPECT_EQ(runtime().sessions().transitions().back().reason, c.last_transition);
    runtime().stop_input_hooks();
    while (runtime().keyboard_hook_running() || runtime().mouse_hook_running())
      std::this_thread::yield();
  }
}

TEST_F(MouseHookTest, DoubleClickSubmitsItsSessionAndTripleClickSendsItsOwnTrigger) {
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  start_hooks();
  click_at(200, 200);
  advance(100ms);
  click_at(200, 200);
  EXPECT_EQ(pointer_trigger_names(), (std::vector<std::string>{"double-click"}));
  advance(100ms);
  click_at(200, 200);
  EXPECT_EQ(pointer_trigger_names(), (std::vector<std::string>{"double-click", "triple-click"}));
  // The session carries its second press's sequence, so the third press's
  // trigger is the very next one.
  const auto triggers = pointer_triggers();
  ASSERT_EQ(triggers.size(), 2u);
  ASSERT_TRUE(triggers[0].data.contains("mouseSeq"));
  EXPECT_EQ(triggers[1].data.at("mouseSeq").get<std::uint64_t>(),
            triggers[0].data.at("mouseSeq").get<std::uint64_t>() + 1);
}

TEST_F(MouseHookTest, LongPressFiresOnceAfter500MsUnlessSomethingIntervenes) {
  enum class Then { nothing, move_past_drag, move_within_drag, release };
  struct Case {
    const char* name;
    Then then;
    std::chrono::milliseconds wait;
    std::size_t long_presses;
  };
  const Case cases[] = {
      {"held still for 500 ms", Then::nothing, 500ms, 1},
      {"held still for 499 ms", Then::nothing, 499ms, 0},
      {"a small move keeps it", Then::move_within_drag, 500ms, 1},
      {"a move past the drag rectangle prevents it", Then::move_past_drag, 500ms, 0},
      {"a release prevents it", Then::release, 500ms, 0},
  };
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  start_hooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    advance(2000ms);
    clear_records();
    (void)platform::set_cursor_pos(300, 300);
    press();
    advance(100ms);
    switch (c.then) {
      case Then::nothing:
        break;
      case Then::move_within_drag:
        mouse(mef::move, 2, 2);
        break;
      case Then::move_past_drag:
        mouse(mef::move, 30, 0);
        break;
      case Then::release:
        release();
        break;
    }
    advance(c.wait - 100ms);
    const auto fired = [&] {
      std::size_t count = 0;
      for (const auto& name : pointer_trigger_names()) count += name == "long-press" ? 1 : 0;
      return count;
    };
    EXPECT_EQ(fired(), c.long_presses);
    if (c.then != Then::release) release();
    advance(1000ms);  // later passes never fire it again
    EXPECT_EQ(fired(), c.long_presses);
    // A release after a long press submits nothing.
    if (c.long_presses == 1) {
      EXPECT_EQ(pointer_trigger_names(), (std::vector<std::string>{"long-press"}));
    }
  }
}

TEST_F(MouseHookTest, ModifierClickShortcutSwallowsPressAndRelease) {
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  start_hooks();
  // Ctrl+LButton (bit 1) and Ctrl+DblLButton (bit 17).
  runtime().mouse_hook().active_left_button_shortcuts().store((1u << 1) | (1u << 17));
  key(platform::vk::lcontrol, false);
  (void)platform::set_cursor_pos(220, 230);
  press();
  EXPECT_FALSE(is_key_down(platform::vk::lbutton));  // swallowed: the system never saw it
  release();
  const auto pressed = events("mouse-button-pressed");
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(
      pressed[0].payload["trigger"],
      (core::Json{{"button", 1}, {"kind", "mouse"}, {"modifiers", core::Json::array({"Ctrl"})}}));
  EXPECT_EQ(pressed[0].payload["cursor"], (core::Json{{"x", 220}, {"y", 230}}));
  EXPECT_EQ(pressed[0].payload["input_epoch"], 1);
  // The second click of the pair is the double-click shortcut; its swallowed
  // release still clears the tracked press.
  advance(100ms);
  press();
  release();
  const auto both = events("mouse-button-pressed");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].payload["trigger"]["button"], "double-left");
  EXPECT_FALSE(runtime().mouse_hook().state().left_down);
  key(platform::vk::lcontrol, true);
  EXPECT_TRUE(pointer_triggers().empty());
}

TEST_F(MouseHookTest, ShiftClickIsASelectionUnlessAShortcutTakesIt) {
  struct Case {
    const char* name;
    std::uint64_t shortcuts;
    bool paused;
    LeftPressDecision expected;
  };
  const Case cases[] = {
      {"no shift shortcut", 0, false, LeftPressDecision::shift_click_select},
      {"Shift+LButton registered", 1u << 4, false, LeftPressDecision::modifier_shortcut},
      {"Shift+LButton registered but matching paused", 1u << 4, true,
       LeftPressDecision::shift_click_select},
  };
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  start_hooks();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    advance(2000ms);
    runtime().mouse_hook().active_left_button_shortcuts().store(c.shortcuts);
    runtime().mouse_hook().shortcut_matching_paused().store(c.paused);
    key(platform::vk::lshift, false);
    (void)platform::set_cursor_pos(300, 300);
    press();
    EXPECT_EQ(runtime().mouse_hook().last_press_decision(), c.expected);
    release();
    key(platform::vk::lshift, true);
  }
}

TEST_F(MouseHookTest, OtherButtonsAreReportedAndPassedOn) {
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  start_hooks();
  (void)platform::set_cursor_pos(300, 300);
  mouse(mef::rightdown);
  mouse(mef::rightup);
  mouse(mef::middledown);
  mouse(mef::middleup);
  const auto pressed = events("mouse-button-pressed");
  ASSERT_EQ(pressed.size(), 2u);
  EXPECT_EQ(pressed[0].payload["trigger"]["button"], 2);
  EXPECT_EQ(pressed[1].payload["trigger"]["button"], 3);
}

TEST_F(MouseHookTest, ContinuityCloseCancelsTheSessionAndStalesTheLongPress) {
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  start_hooks();
  (void)platform::set_cursor_pos(300, 300);
  press();
  EXPECT_TRUE(runtime().sessions().has_active_session());
  runtime().continuity().record_session_lock_transition(true, "session-lock");
  EXPECT_FALSE(runtime().sessions().has_active_session());
  EXPECT_EQ(runtime().sessions().transitions().back().reason, "input-continuity-broken");
  runtime().continuity().record_session_lock_transition(false, "session-unlock");
  advance(600ms);
  release();
  EXPECT_TRUE(pointer_triggers().empty());
  EXPECT_EQ(runtime().mouse_hook().last_trigger_mouse_seq(),
            runtime().mouse_hook().latest_mouse_seq());
}

TEST_F(MouseHookTest, StaleSessionsExpireAfter5001Ms) {
  ForeignWindow window(desktop(), platform::Rect{100, 100, 600, 400}, true);
  runtime().set_long_press_enabled(false);
  start_hooks();
  (void)platform::set_cursor_pos(300, 300);
  press();
  advance(5000ms);
  EXPECT_TRUE(runtime().sessions().has_active_session());
  advance(1ms);
  EXPECT_FALSE(runtime().sessions().has_active_session());
  EXPECT_EQ(runtime().sessions().transitions().back().reason, "session-timeout-cleanup");
}

}  // namespace
}  // namespace velquist_lib::hooks::testing
