// Showing the translation panel and task windows on the stand-in desktop:
// the near-cursor body on the main thread (placement, lifecycle, focus, the
// "translation:show" event), the stale-shortcut skips, and show_task_window's
// fixed trigger and activation through the router.
#include "src/window_behaviour/translation_panel_show.h"

#include <gtest/gtest.h>

#include "src/owner_window_state/owner_window_state.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/window_behaviour/shortcut_activation_slot.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "tests/lib/router_test_support.h"

namespace {

namespace cw = velquist_lib::commands::window;
namespace ows = velquist_lib::owner_window_state;
using platform::Hwnd;
using velquist_lib::testing::RouterHarness;

using velquist_lib::testing::DesktopFirst;
using velquist_lib::testing::error_of;

// One 1920x1080 monitor at the given DPI, its work area above a 40-pixel
// taskbar; the router's "translation", "capsule" and "editor" windows are
// model windows of the test thread.
struct PanelShow : DesktopFirst {
  RouterHarness router{{{"main", "main"}, {"translation", "translation"}, {"capsule", "capsule"}}};
  std::map<std::string, Hwnd> windows;
  std::vector<core::Json> shows;

  explicit PanelShow(std::uint32_t dpi = 96) {
    platform::standin::MonitorSpec monitor;
    monitor.device_name = "\\\\.\\DISPLAY1";
    monitor.rect = {0, 0, 1920, 1080};
    monitor.work_area = {0, 0, 1920, 1040};
    monitor.dpi = dpi;
    monitor.primary = true;
    desktop->set_monitors({monitor});
    platform::WindowClass window_class;
    window_class.name = "PanelShowTestWindow";
    window_class.procedure = platform::def_window_proc;
    EXPECT_TRUE(platform::register_class(window_class));
    for (const char* label : {"translation", "capsule", "editor"}) {
      platform::CreateWindowParams params;
      params.class_name = window_class.name;
      params.title = label;
      params.style = platform::ws::popup;
      params.width = 400;
      params.height = 600;
      auto hwnd = platform::create_window_ex(params);
      EXPECT_TRUE(hwnd);
      windows[label] = *hwnd;
      app().state<cw::NativeWindowHandles>().by_label.lock()->emplace(label, *hwnd);
    }
    EXPECT_TRUE(app().set_window_size("translation", {400, 600}));
    EXPECT_TRUE(app().hide_window("translation"));
    platform::show_window(windows["editor"], platform::sw::show);
    EXPECT_TRUE(platform::set_foreground_window(windows["editor"]));
    app().listen("translation:show",
                 [this](const shell::Event& event) { shows.push_back(event.payload); });
  }

  shell::App& app() { return *router.shell.app; }
  shell::Position panel_position() { return app().window("translation")->position; }
  core::Json call(std::string_view command, core::Json args) {
    return router.shell.call(command, std::move(args));
  }
  void pump() {
    app().run_until([] { return false; }, std::chrono::milliseconds(20));
  }
};

cw::TranslationPanelShowRequest near(std::int32_t x, std::int32_t y) {
  cw::TranslationPanelShowRequest request;
  request.x = x;
  request.y = y;
  return request;
}

cw::WindowLifecycleRecord shown(PanelShow& panel, const cw::TranslationPanelShowRequest& request) {
  auto answer = cw::show_translation_panel_on_window_thread(panel.app(), request);
  EXPECT_TRUE(answer) << (answer ? "" : answer.error());
  if (!answer || !*answer) {
    ADD_FAILURE() << "the show was skipped";
    return {};
  }
  return **answer;
}

TEST(TranslationPanelShow, PlacesThePanelInLogicalPixelsOfTheCursorsMonitor) {
  struct Case {
    const char* name;
    std::uint32_t dpi;
    cw::TranslationPanelShowRequest request;
    shell::Position expected;  // physical
  };
  auto centred = near(100, 100);
  centred.target_x = 500;
  centred.target_y = 200;
  auto only_one_target = near(300, 300);
  only_one_target.target_x = 500;
  auto offset = near(300, 300);
  offset.offset_x = 10;
  offset.offset_y = -10;
  auto narrow = near(1800, 300);
  narrow.panel_width = 50;
  narrow.panel_height = -5;  // not above 0: the panel's own height
  const Case cases[] = {
      // Right of the cursor, 48 up.
      {"right", 96, near(300, 300), {324, 252}},
      // Too close to the right edge for the 400-pixel panel: left of the cursor.
      {"right-edge cursor", 96, near(1800, 300), {1376, 252}},
      {"center mode", 96, centred, {500, 200}},
      {"one target coordinate is near-cursor", 96, only_one_target, {324, 252}},
      {"offsets", 96, offset, {334, 242}},
      {"a given width replaces the panel's", 96, narrow, {1824, 252}},
      // At 1.5 the 400x600 panel plans as 267x400 and the cursor (600,450) is (400,300).
      {"scale 1.5", 144, near(600, 450), {636, 378}},
  };
  for (const Case& c : cases) {
    PanelShow panel(c.dpi);
    shown(panel, c.request);
    EXPECT_EQ(panel.panel_position(), c.expected) << c.name;
  }
}

// A second display at twice the scale right of the primary, 200 pixels
// lower: its logical desktop place is (1920, 200), 1280 x 720. The panel is
// planned there in those logical units (the renderer's targets among them)
// and put at the matching physical pixels of that display.
TEST(TranslationPanelShow, OnASecondDisplayOfAnotherScalePlansInTheOneLogicalDesktop) {
  struct Case {
    const char* name;
    cw::TranslationPanelShowRequest request;
    shell::Position expected;  // physical
  };
  // The cursor at (2520, 600) is logical (2220, 400); the 400x600 panel plans as 200x300.
  auto centred = near(2520, 600);
  centred.target_x = 2300;
  centred.target_y = 300;
  const Case cases[] = {
      // Right of the cursor, 48 up: logical (2244, 352).
      {"near the cursor", near(2520, 600), {2568, 504}},
      // At the logical target (2300, 300), as the renderer gives it.
      {"center mode at a logical target", centred, {2680, 400}},
  };
  for (const Case& c : cases) {
    PanelShow panel;
    platform::standin::MonitorSpec primary;
    primary.device_name = "\\\\.\\DISPLAY1";
    primary.rect = {0, 0, 1920, 1080};
    primary.work_area = {0, 0, 1920, 1040};
    primary.dpi = 96;
    primary.primary = true;
    platform::standin::MonitorSpec second;
    second.device_name = "\\\\.\\DISPLAY2";
    second.rect = {1920, 200, 4480, 1640};
    second.work_area = {1920, 200, 4480, 1640};
    second.dpi = 192;
    panel.desktop->set_monitors({primary, second});
    shown(panel, c.request);
    EXPECT_EQ(panel.panel_position(), c.expected) << c.name;
  }
}

TEST(TranslationPanelShow, AdvancesPublishesAndEmitsTheShowOnce) {
  PanelShow panel;
  auto request = near(300, 300);
  request.open_intent = 1;
  const cw::WindowLifecycleRecord record = shown(panel, request);
  EXPECT_EQ(record.lifecycle.lifecycle_version, 1u);
  EXPECT_FALSE(record.lifecycle.hiding);
  EXPECT_TRUE(record.lifecycle.open_intent);
  EXPECT_EQ(cw::read_window_lifecycle_state(panel.app(), "translation"), record.lifecycle);
  EXPECT_TRUE(platform::is_window_visible(panel.windows["translation"]));
  panel.pump();
  ASSERT_EQ(panel.shows.size(), 1u);
  EXPECT_EQ(panel.shows[0]["version"], 1);
  EXPECT_EQ(panel.shows[0]["intent"], "show");
  EXPECT_EQ(panel.shows[0]["openIntent"], "explicitOpen");
}

TEST(TranslationPanelShow, TakesTheForegroundOnlyWhenKeyboardFocusIsAsked) {
  struct Case {
    bool requires_keyboard_focus;
    const char* foreground_after;
  } cases[] = {{true, "translation"}, {false, "editor"}};
  for (const Case& c : cases) {
    PanelShow panel;
    auto request = near(300, 300);
    request.requires_keyboard_focus = c.requires_keyboard_focus;
    shown(panel, request);
    EXPECT_TRUE(platform::is_window_visible(panel.windows["translation"])) << c.foreground_after;
    EXPECT_EQ(platform::get_foreground_window(), panel.windows[c.foreground_after])
        << c.foreground_after;
  }
}

TEST(TranslationPanelShow, AShowOfAnOlderShortcutPressIsSkippedAndTouchesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<std::string> expected;
    bool shows;
  } cases[] = {
      {"no id: always current", std::nullopt, std::nullopt, true},
      {"no press stored yet", std::nullopt, "shortcut-a", false},
      {"the newest press", "shortcut-a", "shortcut-a", true},
      {"a newer press came", "shortcut-b", "shortcut-a", false},
  };
  for (const Case& c : cases) {
    PanelShow panel;
    const shell::Position before = panel.panel_position();
    if (c.stored) cw::record_shortcut_activation(panel.app(), *c.stored);
    auto request = near(300, 300);
    request.expected_shortcut_diagnostic_id = c.expected;
    auto answer = cw::show_translation_panel_on_window_thread(panel.app(), request);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->has_value(), c.shows) << c.name;
    if (c.shows) continue;
    EXPECT_EQ(panel.panel_position(), before) << c.name;
    EXPECT_FALSE(platform::is_window_visible(panel.windows["translation"])) << c.name;
    EXPECT_EQ(cw::read_window_lifecycle_state(panel.app(), "translation").lifecycle_version, 0u)
        << c.name;
    panel.pump();
    EXPECT_TRUE(panel.shows.empty()) << c.name;
  }
}

TEST(TranslationPanelShow, AVisiblePanelKeepsItsPlaceOnlyWhenAsked) {
  struct Case {
    bool preserve;
    bool visible_first;
    shell::Position expected;
  } cases[] = {
      {true, true, {324, 252}},    // stays where the first show put it
      {false, true, {1376, 252}},  // moves next to the new cursor
      {true, false, {1376, 252}},  // hidden: nothing to keep
  };
  for (const Case& c : cases) {
    PanelShow panel;
    shown(panel, near(300, 300));
    if (!c.visible_first) platform::show_window(panel.windows["translation"], platform::sw::hide);
    auto request = near(1800, 300);
    request.preserve_position_when_visible = c.preserve;
    shown(panel, request);
    EXPECT_EQ(panel.panel_position(), c.expected) << c.preserve << c.visible_first;
  }
}

TEST(TranslationPanelShow, FailuresNameWhatWasMissing) {
  PanelShow panel;
  panel.desktop->set_monitors({});
  auto no_monitor = cw::show_translation_panel_on_window_thread(panel.app(), near(300, 300));
  ASSERT_FALSE(no_monitor);
  EXPECT_EQ(no_monitor.error(), "desktop context is unavailable: DesktopContextObservationFailed");
  EXPECT_EQ(cw::read_window_lifecycle_state(panel.app(), "translation").lifecycle_version, 0u);

  ASSERT_TRUE(panel.app().destroy_window("translation"));
  auto no_panel = cw::show_translation_panel_on_window_thread(panel.app(), near(300, 300));
  ASSERT_FALSE(no_panel);
  EXPECT_EQ(no_panel.error(), "translation window not found");
}

TEST(TranslationNearCursorCommand, DecodesItsArgumentsAndSkipsAStalePressBeforeAnyWindowWork) {
  struct Case {
    core::Json args;
    const char* answer;  // the error text, or "null"
  } cases[] = {
      {{{"y", 1}},
       "invalid args `x` for command `show_translation_near_cursor`: command "
       "show_translation_near_cursor missing required key x"},
      {{{"x", 1}, {"y", 2}, {"offsetX", 1.5}}, "offsetX"},
      {{{"x", 1}, {"y", 2}, {"revealIntent", "Startup"}}, "revealIntent"},
      {{{"x", 1}, {"y", 2}, {"openIntent", {{"explicitOpen", 1}}}}, "openIntent"},
      {{{"x", 1}, {"y", 2}, {"expectedShortcutDiagnosticId", "shortcut-old"}}, "null"},
  };
  for (const Case& c : cases) {
    PanelShow panel;
    auto answer = panel.call("show_translation_near_cursor", c.args);
    if (std::string_view(c.answer) == "null") {
      EXPECT_TRUE(answer.value("ok", false)) << answer;
      EXPECT_TRUE(answer["value"].is_null()) << answer;
      continue;
    }
    EXPECT_NE(error_of(answer).find(c.answer), std::string::npos) << c.args << " -> " << answer;
  }
}

struct TaskWindow : PanelShow {
  TaskWindow() {
    app().manage<ows::OwnerWindowState>([this]() -> core::Result<std::filesystem::path> {
      return router.folder.root() / "config";
    });
  }
};

TEST(ShowTaskWindowCommand, AFixedTriggerNeedsBothCoordinatesAndTheTranslationWindow) {
  const char* refused =
      "translation fixed placement requires both trigger coordinates and the translation window";
  struct Case {
    core::Json args;
  } cases[] = {
      {{{"label", "translation"}, {"translationFixedTriggerY", 10}}},
      {{{"label", "translation"}, {"translationFixedTriggerX", 10}}},
      {{{"label", "capsule"}, {"translationFixedTriggerX", 10}, {"translationFixedTriggerY", 10}}},
  };
  for (const Case& c : cases) {
    TaskWindow task;
    EXPECT_EQ(error_of(task.call("show_task_window", c.args)), refused) << c.args;
    EXPECT_FALSE(platform::is_window_visible(task.windows["translation"])) << c.args;
  }
}

TEST(ShowTaskWindowCommand, AFixedTriggerWithNothingRememberedCentresThePanelOnTheTriggersDisplay) {
  TaskWindow task;
  auto answer = task.call("show_task_window", {{"label", "translation"},
                                               {"translationFixedTriggerX", 100},
                                               {"translationFixedTriggerY", 100},
                                               {"requiresKeyboardFocus", false}});
  ASSERT_TRUE(answer.value("ok", false)) << answer;
  EXPECT_EQ(answer["value"]["version"], 1);
  EXPECT_EQ(answer["value"]["intent"], "show");
  // The 400x600 panel in the 1920x1040 work area.
  EXPECT_EQ(task.panel_position(), (shell::Position{760, 220}));
  EXPECT_EQ(platform::get_foreground_window(), task.windows["editor"]);
}

TEST(ShowTaskWindowCommand, ActivatesUnlessToldNotToAndSkipsAStalePress) {
  struct Case {
    core::Json args;
    bool answered_null;
    const char* foreground_after;
  } cases[] = {
      {{{"label", "translation"}}, false, "translation"},
      {{{"label", "translation"}, {"requiresKeyboardFocus", false}}, false, "editor"},
      {{{"label", "translation"}, {"expectedShortcutDiagnosticId", "shortcut-old"}},
       true,
       "editor"},
  };
  for (const Case& c : cases) {
    TaskWindow task;
    auto answer = task.call("show_task_window", c.args);
    ASSERT_TRUE(answer.value("ok", false)) << answer;
    EXPECT_EQ(answer["value"].is_null(), c.answered_null) << c.args;
    EXPECT_EQ(platform::is_window_visible(task.windows["translation"]), !c.answered_null) << c.args;
    EXPECT_EQ(platform::get_foreground_window(), task.windows[c.foreground_after]) << c.args;
  }
}

TEST(ShowTaskWindowCommand, AnUnknownLabelIsNotFound) {
  TaskWindow task;
  EXPECT_EQ(error_of(task.call("show_task_window", {{"label", "settings"}})),
            "Window 'settings' not found");
  EXPECT_EQ(error_of(task.call("activate_window", {{"label", "settings"}})),
            "Window 'settings' not found");
  EXPECT_NE(error_of(task.call("activate_window",
                               {{"label", "translation"}, {"capsuleFocusTransition", {{"a", 1}}}}))
                .find("capsuleFocusTransition"),
            std::string::npos);
}

}  // namespace
