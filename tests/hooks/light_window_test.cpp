#include "src/hooks/light_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/hooks/keyboard_emitter.h"
#include "src/shell/log.h"
#include "tests/hooks/hooks_fixture.h"
#include "tests/shell/harness.h"

namespace velquist_lib::hooks::testing {
namespace {

using namespace std::chrono_literals;
namespace mef = platform::mouseeventf;

// A foreign window fills the desktop; the capsule floats over it at
// (500, 500)-(800, 550).
class LightWindowTest : public HooksTest {
 protected:
  void SetUp() override {
    desk_ = std::make_unique<ForeignWindow>(desktop(), platform::Rect{0, 0, 1400, 900}, true,
                                            "DeskEdit");
    capsule_window_ = std::make_unique<ForeignWindow>(desktop(), platform::Rect{500, 500, 800, 550},
                                                      false, "CapsuleStandIn");
    capsule_.store(capsule_window_->hwnd().value);
    make_topmost(capsule_window_->hwnd());
    start_hooks();
    advance(2000ms);
  }
  void TearDown() override {
    runtime().stop_input_hooks();
    while (runtime().keyboard_hook_running() || runtime().mouse_hook_running())
      std::this_thread::yield();
  }
  static void make_topmost(platform::Hwnd hwnd) {
    (void)platform::set_window_pos(
        hwnd, platform::hwnd_topmost, 0, 0, 0, 0,
        platform::swp::nomove | platform::swp::nosize | platform::swp::noactivate);
  }
  void hide_capsule() { (void)platform::show_window(capsule_window_->hwnd(), platform::sw::hide); }
  void at(std::int32_t x, std::int32_t y) { (void)platform::set_cursor_pos(x, y); }
  std::vector<RecordedEvent> dismisses() { return events(light_window_dismiss_event); }

  std::unique_ptr<ForeignWindow> desk_;
  std::unique_ptr<ForeignWindow> capsule_window_;
};

TEST_F(LightWindowTest, OtherButtonsAndTheWheelAroundTheCapsule) {
  struct Case {
    const char* name;
    bool capsule_visible;
    platform::Point point;
    std::uint32_t down;
    std::uint32_t up;
    std::uint32_t wheel_delta;
    std::optional<std::string> dismiss_reason;
    std::size_t buttons_pressed;
  };
  const Case cases[] = {
      {"right click outside a visible capsule dismisses",
       true,
       {200, 200},
       mef::rightdown,
       mef::rightup,
       0,
       "right-button",
       0},
      {"middle click outside a visible capsule dismisses",
       true,
       {200, 200},
       mef::middledown,
       mef::middleup,
       0,
       "middle-button",
       0},
      {"wheel outside a visible capsule dismisses",
       true,
       {200, 200},
       mef::wheel,
       0,
       120,
       "wheel",
       0},
      {"right click on the capsule does nothing",
       true,
       {600, 520},
       mef::rightdown,
       mef::rightup,
       0,
       std::nullopt,
       0},
      {"wheel on the capsule does nothing", true, {600, 520}, mef::wheel, 0, 120, std::nullopt, 0},
      {"right click with a hidden capsule is a button press",
       false,
       {200, 200},
       mef::rightdown,
       mef::rightup,
       0,
       std::nullopt,
       1},
      {"wheel with a hidden capsule does nothing",
       false,
       {200, 200},
       mef::wheel,
       0,
       120,
       std::nullopt,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.capsule_visible) hide_capsule();
    clear_records();
    at(c.point.x, c.point.y);
    const std::uint64_t latest_before = runtime().mouse_hook().latest_mouse_seq();
    desktop().inject_mouse(platform::MouseInput{.mouse_data = c.wheel_delta, .flags = c.down});
    if (c.up != 0) desktop().inject_mouse(platform::MouseInput{.flags = c.up});
    runtime().pump_emitters();
    const auto dismissed = dismisses();
    ASSERT_EQ(dismissed.size(), c.dismiss_reason ? 1u : 0u);
    if (c.dismiss_reason) {
      const auto& payload = dismissed[0].payload;
      EXPECT_EQ(payload["reason"], *c.dismiss_reason);
      EXPECT_EQ(payload["source"], "mouse");
      EXPECT_GT(payload["mouse_seq"].get<std::uint64_t>(), latest_before);
      EXPECT_EQ(payload["latest_mouse_seq"], latest_before);
      EXPECT_EQ(payload["source_hwnd"], static_cast<std::int64_t>(desk_->hwnd().value));
      EXPECT_EQ(payload["source_pid"], desk_->process());
      EXPECT_EQ(payload["input_epoch"], 1);
      EXPECT_EQ(payload["x"], c.point.x);
    }
    EXPECT_EQ(events("mouse-button-pressed").size(), c.buttons_pressed);
    // Every case leaves the latest left-press number alone.
    EXPECT_EQ(runtime().mouse_hook().latest_mouse_seq(), latest_before);
    if (!c.capsule_visible)
      (void)platform::show_window(capsule_window_->hwnd(), platform::sw::shownoactivate);
  }
}

TEST_F(LightWindowTest, PointerSequenceStartTellsHowAPressRelatesToTheCapsule) {
  struct Case {
    const char* name;
    bool capsule_visible;
    platform::Point point;
    const char* disposition;
    const char* hit;
    const char* reason;
    bool started_on_capsule;
  };
  const Case cases[] = {
      {"outside a visible capsule",
       true,
       {200, 200},
       "dismiss-outside",
       "outside",
       "visible-light-window",
       false},
      {"outside a hidden capsule",
       false,
       {200, 200},
       "pass-through",
       "outside",
       "new-sequence",
       false},
      {"on the capsule",
       true,
       {600, 520},
       "protect-inside-light-window",
       "window-identity",
       "visible-light-window",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.capsule_visible) hide_capsule();
    advance(2000ms);
    clear_records();
    at(c.point.x, c.point.y);
    mouse(mef::leftdown);
    mouse(mef::leftup);
    const auto started = events(light_window_pointer_sequence_start_event);
    ASSERT_EQ(started.size(), 1u);
    const auto& payload = started[0].payload;
    EXPECT_EQ(payload["light_window_input_disposition"], c.disposition);
    EXPECT_EQ(payload["light_window_point_hit"], c.hit);
    EXPECT_EQ(payload["pointer_sequence_reason"], c.reason);
    EXPECT_EQ(payload["started_on_capsule"], c.started_on_capsule);
    EXPECT_EQ(payload["click_count"], 1);
    EXPECT_EQ(payload["mouse_seq"], runtime().mouse_hook().latest_mouse_seq());
    EXPECT_EQ(payload["input_epoch"], 1);
    if (!c.capsule_visible)
      (void)platform::show_window(capsule_window_->hwnd(), platform::sw::shownoactivate);
  }
}

TEST_F(LightWindowTest, ASecondClickOfASequenceSendsNoPointerSequenceStart) {
  at(200, 200);
  mouse(mef::leftdown);
  mouse(mef::leftup);
  advance(100ms);
  mouse(mef::leftdown);
  mouse(mef::leftup);
  EXPECT_EQ(events(light_window_pointer_sequence_start_event).size(), 1u);
}

TEST_F(LightWindowTest, AWindowOverTheCapsuleRectangleIsABoundsHit) {
  ForeignWindow cover(desktop(), platform::Rect{550, 505, 650, 545}, false, "Cover");
  make_topmost(cover.hwnd());
  struct Case {
    platform::Point point;
    LightWindowPointHit hit;
  };
  const Case cases[] = {
      {{600, 520}, LightWindowPointHit::window_bounds},
      {{520, 520}, LightWindowPointHit::window_identity},
      {{799, 549}, LightWindowPointHit::window_identity},
      {{800, 549}, LightWindowPointHit::outside},
      {{200, 200}, LightWindowPointHit::outside},
  };
  const CapsuleWindowSource capsule = [this] { return capsule_window_->hwnd(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
    const LightWindowProbe probe = probe_light_window_at(capsule, c.point);
    EXPECT_EQ(probe.hit, c.hit);
    EXPECT_TRUE(probe.visible);
    ASSERT_TRUE(probe.rect.has_value());
    EXPECT_EQ(*probe.rect, (platform::Rect{500, 500, 800, 550}));
  }
  const LightWindowProbe none =
      probe_light_window_at(CapsuleWindowSource{}, platform::Point{600, 520});
  EXPECT_FALSE(none.visible);
  EXPECT_FALSE(none.light_hwnd.has_value());
  EXPECT_EQ(none.hit, LightWindowPointHit::outside);
}

TEST_F(LightWindowTest, ReleasesWithoutASelectionDismiss) {
  struct Case {
    const char* name;
    bool text_cursor_desk;
    bool second_press_within_double_click_time;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"a click on text dismisses after the double-click time", true, false,
       "selection-reject.drag-threshold-not-met.text-cursor.delayed"},
      {"a second click within the double-click time cancels the delayed dismiss", true, true,
       std::nullopt},
      {"a click elsewhere dismisses at once", false, false,
       "selection-reject.drag-threshold-not-met.non-text-cursor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForeignWindow over(desktop(), platform::Rect{0, 0, 400, 400}, c.text_cursor_desk, "Over");
    advance(2000ms);
    clear_records();
    at(200, 200);
    mouse(mef::leftdown);
    mouse(mef::leftup);
    if (!c.text_cursor_desk) {
      ASSERT_EQ(dismisses().size(), 1u);
      EXPECT_EQ(dismisses()[0].payload["reason"], *c.reason);
      continue;
    }
    EXPECT_TRUE(dismisses().empty());
    advance(200ms);
    if (c.second_press_within_double_click_time) {
      mouse(mef::leftdown);
      advance(400ms);
      EXPECT_TRUE(dismisses().empty());
      mouse(mef::leftup);
      advance(2000ms);
      // The double click is a selection of its own; the first click's dismiss never comes.
      for (const auto& event : dismisses())
        EXPECT_NE(event.payload["reason"], std::string(delayed_dismiss_reason));
      continue;
    }
    advance(299ms);
    EXPECT_TRUE(dismisses().empty());
    advance(1ms);
    ASSERT_EQ(dismisses().size(), 1u);
    EXPECT_EQ(dismisses()[0].payload["reason"], *c.reason);
  }
}

TEST_F(LightWindowTest, ANoSessionReleaseDismissesEvenWithoutACapsule) {
  capsule_.store(0);
  advance(2000ms);
  at(200, 200);
  mouse(mef::leftdown);
  runtime().sessions().reset_for_continuity();
  clear_records();
  mouse(mef::leftup);
  const auto dismissed = dismisses();
  ASSERT_EQ(dismissed.size(), 1u);
  EXPECT_EQ(dismissed[0].payload["reason"], "selection.no-active-session");
}

TEST_F(LightWindowTest, EventsQueuedBeforeAnInputResetAreDropped) {
  InputContinuity continuity;
  MouseEventQueue queue(continuity);
  auto receiver = queue.open();
  queue.queue_mouse_event(1, light_window_dismiss_event, core::Json{{"reason", "wheel"}});
  continuity.record_session_lock_transition(true, "session-lock");
  continuity.record_session_lock_transition(false, "session-unlock");
  queue.queue_mouse_event(2, light_window_dismiss_event, core::Json{{"reason", "right-button"}});
  std::vector<std::string> emitted;
  const MouseEventQueue::Emit emit = [&](std::string_view, const core::Json& payload) {
    emitted.push_back(payload["reason"].get<std::string>());
    return core::Status{};
  };
  queue.close();
  queue.run_emitter(std::move(receiver), emit);
  EXPECT_EQ(emitted, (std::vector<std::string>{"right-button"}));
}

TEST_F(LightWindowTest, AFullQueueDropsSilentlyAndTheHookGoesOn) {
  InputContinuity continuity;
  MouseEventQueue queue(continuity);
  auto receiver = queue.open();
  for (int i = 0; i < 70; ++i)
    queue.queue_mouse_event(1, "mouse-button-pressed", core::Json{{"i", i}});
  queue.close();
  int delivered = 0;
  queue.run_emitter(std::move(receiver), [&](std::string_view, const core::Json&) {
    ++delivered;
    return core::Status{};
  });
  EXPECT_EQ(delivered, static_cast<int>(mouse_event_queue_capacity));
}

TEST_F(LightWindowTest, ADismissTheShellCannotDeliverIsOneTerminalLineWithTheShellsReason) {
  shell::test::Harness shell(shell::Builder{}, {});
  ASSERT_TRUE(shell.app);
  // A listener whose webview the shell no longer has.
  shell.app->event_hub().listen_page("ghost", std::string(light_window_dismiss_event));
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  shell::set_log_sink([&](const shell::LogRecord& record) {
    std::lock_guard lock(lines_mutex);
    lines.push_back(record.message);
  });
  InputContinuity continuity;
  MouseEventQueue queue(continuity);
  auto receiver = queue.open();
  queue.queue_mouse_event(1, light_window_dismiss_event, core::Json{{"reason", "wheel"}});
  queue.close();
  queue.run_emitter(std::move(receiver), [&](std::string_view event, const core::Json& payload) {
    return shell.app->emit(event, payload);
  });
  shell::set_log_sink({});
  std::size_t logged = 0;
  for (const auto& line : lines) {
    logged +=
        line ==
        "[light-window-dismiss] component=native phase=terminal platform=windows source=mouse "
        "reason=emit-failed inputEpoch=1 error=event light-window-dismiss was not sent to webview "
        "ghost: the webview is gone";
  }
  EXPECT_EQ(logged, 1u);
}

TEST_F(LightWindowTest, AKeyboardDismissSaysWhetherItWasSentAndTheEmitterGoesOn) {
  shell::test::Harness shell(shell::Builder{}, {});
  ASSERT_TRUE(shell.app);
  shell.app->event_hub().listen_page("ghost", std::string(light_window_dismiss_event));
  struct Case {
    const char* name;
    std::function<core::Status(std::string_view, const core::Json&)> sink;
    std::string line;
  };
  const std::string head =
      "[light-window-dismiss] component=native phase=terminal platform=windows source=keyboard ";
  const Case cases[] = {
      {"the shell refuses it",
       [&](std::string_view event, const core::Json& payload) {
         return shell.app->emit(event, payload);
       },
       head + "reason=emit-failed inputEpoch=1 error=event light-window-dismiss was not sent to "
              "webview ghost: the webview is gone"},
      {"the emit faults",
       [](std::string_view, const core::Json&) -> core::Status {
         throw std::runtime_error("renderer bridge broke");
       },
       "[thread-panic] keyboard-emitter.emit panicked; panic hook should have written panic.log: "
       "renderer bridge broke"},
      {"it is sent", [](std::string_view, const core::Json&) { return core::Status{}; },
       "[light-window-dismiss] component=native phase=emitted platform=windows source=keyboard "
       "reason=physical-key inputEpoch=1 emittedAtMs=42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex lines_mutex;
    std::vector<std::string> lines;
    shell::set_log_sink([&](const shell::LogRecord& record) {
      std::lock_guard lock(lines_mutex);
      if (record.message.starts_with("[light-window-dismiss]") ||
          record.message.starts_with("[thread-panic]"))
        lines.push_back(record.message);
    });
    InputContinuity continuity;
    KeyboardEmitterMailbox mailbox(continuity, c.sink);
    mailbox.queue_light_window_dismiss(1, keyboard_light_window_dismiss(42));
    EXPECT_TRUE(mailbox.pump()) << "the emitter serves the next key";
    shell::set_log_sink({});
    EXPECT_EQ(lines, (std::vector<std::string>{c.line}));
  }
}

}  // namespace
}  // namespace velquist_lib::hooks::testing
