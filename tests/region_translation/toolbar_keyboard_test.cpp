// The toolbar takes the keys for an open list and gives them back: on the
// shell with a fake page, over stand-in desktop windows.
#include "src/region_translation/toolbar_keyboard.h"

#include <gtest/gtest.h>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/region_translation/toolbar_host.h"
#include "src/window_behaviour/window_handle.h"
#include "tests/shell/harness.h"

namespace {

namespace rt = velquist_lib::region_translation;
namespace cw = velquist_lib::commands::window;

constexpr std::string_view toolbar_label = "region-translation-toolbar";

struct KeyboardHarness {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};

  static shell::Builder builder() {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<cw::NativeWindowHandles>();
    builder.manage<rt::RegionTranslationToolbarHostState>();
    return builder;
  }

  shell::test::Harness shell{builder(), {}};
  platform::Hwnd toolbar_hwnd;
  platform::Hwnd app_hwnd;
  platform::Hwnd other_hwnd;

  static platform::Hwnd window(const char* title, std::uint32_t ex_style) {
    platform::CreateWindowParams params;
    params.class_name = "VelquistKeyboardTestWindow";
    params.title = title;
    params.style = platform::ws::popup | platform::ws::visible;
    params.ex_style = ex_style;
    params.width = 300;
    params.height = 60;
    auto hwnd = platform::create_window_ex(params);
    EXPECT_TRUE(hwnd.has_value());
    return hwnd.value_or(platform::null_hwnd);
  }

  // A ready toolbar that never took activation, and the application the
  // person works in, in the foreground.
  KeyboardHarness() {
    platform::WindowClass window_class;
    window_class.name = "VelquistKeyboardTestWindow";
    window_class.procedure = platform::def_window_proc;
    (void)platform::register_class(window_class);
    toolbar_hwnd = window("toolbar", platform::ws_ex::noactivate | platform::ws_ex::topmost);
    app_hwnd = window("application", 0);
    other_hwnd = window("another application", 0);
    EXPECT_TRUE(app().create_window(
        shell::WindowOptions{std::string(toolbar_label), "Velquist", {}, {720, 48}, false}));
    (*app().state<cw::NativeWindowHandles>().by_label.lock())[std::string(toolbar_label)] =
        toolbar_hwnd;
    auto& state = app().state<rt::RegionTranslationToolbarHostState>();
    state.current_generation.store(3);
    state.ready_generations.lock()->insert(3);
    EXPECT_TRUE(desktop->user_activate(app_hwnd).has_value());
  }

  shell::App& app() { return *shell.app; }
};

TEST(RegionTranslationToolbarKeyboard, AnOpenListTakesTheForegroundAndGivesItBackWhenItCloses) {
  KeyboardHarness harness;
  ASSERT_TRUE(
      rt::set_region_translation_toolbar_keyboard_focus(harness.app(), toolbar_label, true));
  EXPECT_EQ(platform::get_foreground_window(), harness.toolbar_hwnd);
  // A second list opened while the first had the keys changes nothing.
  ASSERT_TRUE(
      rt::set_region_translation_toolbar_keyboard_focus(harness.app(), toolbar_label, true));
  ASSERT_TRUE(
      rt::set_region_translation_toolbar_keyboard_focus(harness.app(), toolbar_label, false));
  EXPECT_EQ(platform::get_foreground_window(), harness.app_hwnd);
  // Given back once: a second close moves nothing.
  ASSERT_TRUE(harness.desktop->user_activate(harness.other_hwnd).has_value());
  ASSERT_TRUE(
      rt::set_region_translation_toolbar_keyboard_focus(harness.app(), toolbar_label, false));
  EXPECT_EQ(platform::get_foreground_window(), harness.other_hwnd);
}

TEST(RegionTranslationToolbarKeyboard, APressElsewhereKeepsTheForegroundWhereThePersonPutIt) {
  KeyboardHarness harness;
  // The list closed before the toolbar's loss of activation was heard.
  ASSERT_TRUE(
      rt::set_region_translation_toolbar_keyboard_focus(harness.app(), toolbar_label, true));
  ASSERT_TRUE(harness.desktop->user_activate(harness.other_hwnd).has_value());
  ASSERT_TRUE(
      rt::set_region_translation_toolbar_keyboard_focus(harness.app(), toolbar_label, false));
  EXPECT_EQ(platform::get_foreground_window(), harness.other_hwnd);

  // The loss heard first: the window it came from is forgotten, so a close
  // after the person brought the toolbar forward again leaves it there.
  ASSERT_TRUE(
      rt::set_region_translation_toolbar_keyboard_focus(harness.app(), toolbar_label, true));
  ASSERT_TRUE(harness.desktop->user_activate(harness.app_hwnd).has_value());
  shell::WindowEvent lost;
  lost.window_label = std::string(toolbar_label);
  lost.kind = shell::WindowEventKind::focus_lost;
  rt::handle_region_translation_toolbar_focus_event(harness.app(), lost);
  ASSERT_TRUE(harness.desktop->user_activate(harness.toolbar_hwnd).has_value());
  ASSERT_TRUE(
      rt::set_region_translation_toolbar_keyboard_focus(harness.app(), toolbar_label, false));
  EXPECT_EQ(platform::get_foreground_window(), harness.toolbar_hwnd);
}

TEST(RegionTranslationToolbarKeyboard, OnlyAReadyToolbarsOwnPageTakesTheKeys) {
  KeyboardHarness harness;
  auto other = rt::set_region_translation_toolbar_keyboard_focus(harness.app(), "main", true);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "toolbar keyboard focus is only taken by the toolbar WebView");
  harness.app().state<rt::RegionTranslationToolbarHostState>().ready_generations.lock()->clear();
  auto unready =
      rt::set_region_translation_toolbar_keyboard_focus(harness.app(), toolbar_label, true);
  ASSERT_FALSE(unready);
  EXPECT_EQ(unready.error(), "toolbar host is not ready");
  EXPECT_EQ(platform::get_foreground_window(), harness.app_hwnd);
}

}  // namespace
