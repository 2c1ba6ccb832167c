// The animation commands through the router on the stand-in desktop: the
// window's outer frame lands so that its client area is where the renderer
// asked, a newer animation stops the running one, and the size commands.
#include <gtest/gtest.h>

#include "src/core/clock.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/window_behaviour/light_window_animation.h"
#include "src/window_behaviour/light_window_geometry.h"
#include "src/window_behaviour/ocr_highlight_session.h"
#include "src/window_behaviour/window_handle.h"
#include "tests/lib/router_test_support.h"

namespace {

namespace cw = velquist_lib::commands::window;
using platform::Hwnd;
using velquist_lib::testing::RouterHarness;

using velquist_lib::testing::DesktopFirst;

struct AnimationCommands : DesktopFirst {
  RouterHarness router{{{"main", "main"}, {"capsule", "capsule"}}};
  Hwnd capsule{};

  AnimationCommands() {
    platform::WindowClass window_class;
    window_class.name = "AnimationCommandsTestWindow";
    window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                                platform::LParam l) {
      return platform::def_window_proc(hwnd, message, w, l);
    };
    EXPECT_TRUE(platform::register_class(window_class));
    platform::CreateWindowParams params;
    params.class_name = window_class.name;
    params.title = "capsule";
    // A frame with a caption, so the outer rectangle differs from the client area.
    params.style = platform::ws::popup | platform::ws::caption | platform::ws::thickframe;
    params.width = 300;
    params.height = 200;
    auto hwnd = platform::create_window_ex(params);
    EXPECT_TRUE(hwnd);
    capsule = *hwnd;
    app().state<cw::NativeWindowHandles>().by_label.lock()->emplace("capsule", capsule);
  }

  shell::App& app() { return *router.shell.app; }
  core::Json call(std::string_view command, core::Json args) {
    return router.shell.call(command, std::move(args));
  }
  // Where the client area's top-left corner is on the screen.
  platform::Point client_origin() { return *platform::client_to_screen(capsule, {0, 0}); }
};

core::Json slide(double to_x, double to_y, std::uint64_t duration_ms) {
  return {{"label", "capsule"}, {"fromX", 10},  {"fromY", 10},  {"toX", to_x},
          {"toY", to_y},        {"width", 120}, {"height", 40}, {"durationMs", duration_ms}};
}

TEST(LightWindowAnimationCommands, PositionAnimationPutsTheClientAreaOnTheTarget) {
  AnimationCommands commands;
  auto answer = commands.call("animate_light_window_position", slide(400.5, 300, 0));
  ASSERT_TRUE(answer.value("ok", false)) << answer;
  EXPECT_TRUE(answer["value"].is_null());
  EXPECT_EQ(commands.client_origin(), (platform::Point{401, 300}));
  auto client = platform::get_client_rect(commands.capsule);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->right - client->left, 120);
  EXPECT_EQ(client->bottom - client->top, 40);
  EXPECT_TRUE(platform::is_window_visible(commands.capsule));
}

TEST(LightWindowAnimationCommands, RefusalsLeaveTheWindowAndTheRunningAnimationAlone) {
  struct Case {
    const char* name;
    core::Json args;
    std::string error_start;
  };
  core::Json unknown = slide(1, 1, 0);
  unknown["label"] = "settings";
  core::Json negative = slide(1, 1, 0);
  negative["durationMs"] = -1;
  const Case cases[] = {
      {"unknown label", unknown, "Window 'settings' not found"},
      {"negative duration", negative,
       "invalid args `durationMs` for command `animate_light_window_position`"},
  };
  for (const Case& c : cases) {
    AnimationCommands commands;
    const std::uint64_t before =
        commands.app().state<cw::LightWindowPositionAnimation>().generation.load();
    auto answer = commands.call("animate_light_window_position", c.args);
    ASSERT_FALSE(answer.value("ok", true)) << c.name;
    EXPECT_EQ(answer["value"].get<std::string>().rfind(c.error_start, 0), 0u)
        << c.name << ": " << answer;
    // The lookup and the decoding come before the generation: nothing superseded.
    EXPECT_EQ(commands.app().state<cw::LightWindowPositionAnimation>().generation.load(), before)
        << c.name;
  }
}

TEST(LightWindowAnimationCommands, ASecondAnimationCancelsTheFirst) {
  core::ManualClock clock;
  AnimationCommands commands;
  // A failed assertion must not leave the worker waiting for good.
  struct Release {
    core::ManualClock& clock;
    ~Release() { clock.advance(std::chrono::milliseconds(cw::max_position_animation_ms)); }
  } release_on_exit{clock};
  commands.app().state<cw::LightWindowPositionAnimation>().clock = &clock;
  auto& page = commands.router.shell.page("main");
  const auto first = page.invoke("animate_light_window_position", slide(900, 10, 1000));
  // The loop dispatches the call; its worker places the first step and waits on the clock.
  commands.app().run_until([&] { return clock.waiters() == 1; }, shell::test::wait_limit);
  ASSERT_EQ(clock.waiters(), 1u);
  auto second = commands.call("animate_light_window_position", slide(50, 60, 0));
  ASSERT_TRUE(second.value("ok", false)) << second;
  // The first wakes at its next step and finds itself superseded.
  clock.advance(std::chrono::milliseconds(1000));
  auto first_answer = commands.router.shell.answer(page, first);
  ASSERT_TRUE(first_answer);
  EXPECT_EQ((*first_answer)["value"],
            "light window animation was cancelled before reaching target");
  EXPECT_EQ(commands.client_origin(), (platform::Point{50, 60}));
}

TEST(LightWindowAnimationCommands, AnEndedHighlightSessionCancelsBeforeAnyMove) {
  AnimationCommands commands;
  {
    auto session = commands.app().state<cw::OcrHighlightSessionState>().session.lock();
    *session = cw::OcrHighlightSession{true, 7, 6};
  }
  const platform::Rect before = *platform::get_window_rect(commands.capsule);
  core::Json ended = slide(500, 500, 0);
  ended["highlightSessionId"] = 5;
  auto answer = commands.call("animate_light_window_position", ended);
  EXPECT_EQ(answer["value"], "light window animation was cancelled before reaching target");
  EXPECT_EQ(*platform::get_window_rect(commands.capsule), before);

  core::Json current = slide(500, 500, 0);
  current["highlightSessionId"] = 7;
  auto moved = commands.call("animate_light_window_position", current);
  ASSERT_TRUE(moved.value("ok", false)) << moved;
  EXPECT_EQ(commands.client_origin(), (platform::Point{500, 500}));
}

TEST(WindowSizeCommands, AnimationEndsAtTheTargetAndAutoResizeKeepsTheWidth) {
  AnimationCommands commands;
  auto animated = commands.call(
      "animate_window_size",
      {{"label", "capsule"}, {"toWidth", 250.4}, {"toHeight", 120}, {"durationMs", 0}});
  ASSERT_TRUE(animated.value("ok", false)) << animated;
  EXPECT_TRUE(animated["value"].is_null());
  // Every step was queued to the main thread before the answer; the last is the target.
  commands.router.shell.drain();
  auto animated_window = commands.app().window("capsule");
  ASSERT_TRUE(animated_window);
  EXPECT_EQ(animated_window->size.width, 250u);
  EXPECT_EQ(animated_window->size.height, 120u);

  auto resized = commands.call("auto_resize_height", {{"label", "capsule"}, {"toHeight", 77.6}});
  ASSERT_TRUE(resized.value("ok", false)) << resized;
  EXPECT_TRUE(resized["value"].is_null());
  // Synchronous: applied before the answer.
  const auto window = commands.app().window("capsule");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->size.width, 250u);
  EXPECT_EQ(window->size.height, 78u);
}

TEST(WindowSizeCommands, RefusalsChangeNothing) {
  struct Case {
    const char* command;
    core::Json args;
    std::string error_start;
  };
  const Case cases[] = {
      {"animate_window_size",
       {{"label", "nope"}, {"toWidth", 1}, {"toHeight", 1}, {"durationMs", 0}},
       "Window 'nope' not found"},
      {"animate_window_size",
       {{"label", "capsule"}, {"toWidth", 1}, {"toHeight", 1}, {"durationMs", -1}},
       "invalid args `durationMs` for command `animate_window_size`"},
      {"animate_window_size",
       {{"label", "capsule"}, {"toWidth", "1"}, {"toHeight", 1}, {"durationMs", 0}},
       "invalid args `toWidth` for command `animate_window_size`"},
      {"auto_resize_height", {{"label", "nope"}, {"toHeight", 1}}, "Window 'nope' not found"},
      {"auto_resize_height",
       {{"label", "capsule"}},
       "invalid args `toHeight` for command `auto_resize_height`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    AnimationCommands commands;
    const auto before = commands.app().window("capsule");
    ASSERT_TRUE(before);
    auto answer = commands.call(c.command, c.args);
    ASSERT_FALSE(answer.value("ok", true)) << answer;
    EXPECT_EQ(answer["value"].get<std::string>().rfind(c.error_start, 0), 0u) << answer;
    const auto after = commands.app().window("capsule");
    EXPECT_EQ(after->size.width, before->size.width);
    EXPECT_EQ(after->size.height, before->size.height);
  }
}

TEST(OcrHighlightSession, OnlyTheActiveSessionAboveTheWatermarkIsCurrent) {
  struct Case {
    cw::OcrHighlightSession session;
    std::uint64_t asked;
    bool current;
  };
  const Case cases[] = {
      {{true, 7, 6}, 7, true},  {{true, 7, 7}, 7, false}, {{false, 7, 0}, 7, false},
      {{true, 7, 0}, 8, false}, {{true, 0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    cw::OcrHighlightSessionState state;
    *state.session.lock() = c.session;
    EXPECT_EQ(cw::is_ocr_highlight_session_current(state, c.asked), c.current) << c.asked;
  }
}

TEST(LightWindowGeometry, ConversionMeasuresTheModelWindowsFrame) {
  AnimationCommands commands;
  const platform::Rect outer = *platform::get_window_rect(commands.capsule);
  const platform::Point origin = commands.client_origin();
  auto converted = cw::client_rect_to_outer_rect(commands.capsule, {100, 200, 300, 400});
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->x, 100 - (origin.x - outer.left));
  EXPECT_EQ(converted->y, 200 - (origin.y - outer.top));
  EXPECT_GT(converted->width, 300);
  ASSERT_TRUE(platform::destroy_window(commands.capsule));
  auto gone = cw::client_rect_to_outer_rect(commands.capsule, {0, 0, 1, 1});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "measure light-window outer rect: (0x80070578)");
}

}  // namespace
