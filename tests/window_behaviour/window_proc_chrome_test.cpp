// The window procedure keeps the compatibility chrome right while a window
// lives, and tells the shell what the window system did to a window by
// itself: messages sent through the real subclass chain on the stand-in desktop.
#include "src/window_behaviour/window_proc_chrome.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "src/application_window_runtime/windows_compat_chrome.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/os_info_model.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/logger.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/window_chrome.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/window_material_state.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/window_behaviour/window_proc_harness.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace cw = velquist_lib::commands::window;
namespace rl = velquist_lib::runtime_logging;
using platform::Hwnd;
using namespace window_proc_testing;

constexpr awr::WindowsOsVersion windows10{10, 0, 19045};
constexpr awr::WindowsOsVersion windows11{10, 0, 22631};
constexpr platform::WParam size_restored = 0;
constexpr platform::WParam size_maximized = 2;

void run_as(ProcHarness& harness, awr::WindowsOsVersion version) {
  harness.app().manage<cw::WindowMaterialOverride>().version = version;
  for (const char* label : {"main", "translation", "capsule"})
    cw::install_window_wndproc(harness.app(), label, std::nullopt, std::nullopt);
}

// The shell's window follows on the main loop, which the test runs.
void settle(ProcHarness& harness, const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + shell::test::wait_limit;
  while (!harness.app().run_until(done, std::chrono::milliseconds(5))) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the shell's window did not follow";
  }
}

std::uint32_t style_of(Hwnd hwnd) {
  return static_cast<std::uint32_t>(
      platform::get_window_long_ptr(hwnd, platform::gwl::style).value_or(0));
}

TEST(WindowProcChrome, Windows10RegionFollowsSizeMaximiseDpiAndDestroy) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    ProcHarness harness;
    const Hwnd main = harness.windows.at("main");
    // A style from before the procedure was installed, which no write filtered.
    ASSERT_TRUE(platform::set_window_long_ptr(
        main, platform::gwl::style,
        static_cast<std::intptr_t>(platform::ws::popup | platform::ws::visible |
                                   platform::ws::caption)));
    run_as(harness, windows10);
    // What each message leaves behind, one after the other on one window.
    struct Step {
      const char* what;
      std::uint32_t message;
      platform::WParam wparam;
      std::size_t applied;  // "region applied" lines so far
      std::size_t cleared;  // "region cleared" lines so far
    };
    const Step steps[] = {
        {"a first size gives the region", platform::wm::size, size_restored, 1, 0},
        {"the same size again keeps it", platform::wm::size, size_restored, 1, 0},
        {"maximised, it goes", platform::wm::size, size_maximized, 1, 1},
        {"restored, it comes back", platform::wm::size, size_restored, 2, 1},
        {"an unchanged DPI keeps it", platform::wm::dpichanged, 96, 2, 1},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      harness.send("main", step.message, step.wparam);
      EXPECT_EQ(logged(logger, "[windows-compat] main region applied 400x300 r=8"), step.applied);
      EXPECT_EQ(logged(logger, "[windows-compat] main region cleared"), step.cleared);
      EXPECT_TRUE(harness.previous_saw(step.message)) << "nothing is consumed";
    }
    // The caption goes, the catalogue's frame actions stay; the refresh happens once.
    const std::uint32_t style = style_of(main);
    EXPECT_EQ(style & platform::ws::caption, 0u);
    EXPECT_NE(style & platform::ws::sysmenu, 0u);
    EXPECT_NE(style & platform::ws::minimizebox, 0u);
    EXPECT_NE(style & platform::ws::maximizebox, 0u);
    EXPECT_EQ(logged(logger, "[windows-compat] main applied chrome style="), 1u);

    ASSERT_TRUE(platform::destroy_window(main));
    EXPECT_EQ(logged(logger, "[windows-compat] main region cache removed"), 1u);
  });
}

TEST(WindowProcChrome, Windows11RefreshesStylesWithoutARegion) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    ProcHarness harness;
    const Hwnd panel = harness.windows.at("translation");
    // A style from before the procedure was installed, which no write filtered.
    ASSERT_TRUE(platform::set_window_long_ptr(
        panel, platform::gwl::style,
        static_cast<std::intptr_t>(platform::ws::popup | platform::ws::visible |
                                   platform::ws::sysmenu | platform::ws::minimizebox)));
    run_as(harness, windows11);
    harness.send("translation", platform::wm::size, size_restored);
    harness.send("translation", platform::wm::dpichanged, 120);
    // The panel has no frame actions: neither system menu nor boxes.
    EXPECT_EQ(style_of(panel) & (platform::ws::sysmenu | platform::ws::minimizebox), 0u);
    EXPECT_EQ(logged(logger, "[windows-compat] translation applied chrome style="), 1u);
    EXPECT_EQ(logged(logger, "region applied"), 0u);
  });
}

TEST(WindowProcChrome, StyleChangesFromOutsideKeepOnlyWhatTheCatalogueAllows) {
  struct Case {
    const char* label;
    awr::WindowsOsVersion version;
    std::int32_t which;
    std::uint32_t asked;
    std::uint32_t kept;
  };
  using namespace platform;
  const Case cases[] = {
      {"translation", windows11, gwl::style, ws::popup | ws::sysmenu | ws::maximizebox, ws::popup},
      {"main", windows11, gwl::style, ws::popup | ws::caption,
       ws::popup | ws::caption | ws::sysmenu | ws::minimizebox | ws::maximizebox},
      {"main", windows10, gwl::style, ws::popup | ws::caption,
       ws::popup | ws::sysmenu | ws::minimizebox | ws::maximizebox},
      {"main", windows10, gwl::exstyle, ws_ex::windowedge | ws_ex::toolwindow, ws_ex::toolwindow},
      {"capsule", windows11, gwl::exstyle, ws_ex::windowedge, ws_ex::windowedge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} build {} index {}", c.label, c.version.build, c.which));
    ProcHarness harness;
    run_as(harness, c.version);
    cw::StyleChange change{0, c.asked};
    harness.send(c.label, cw::window_proc_values::wm_stylechanging,
                 static_cast<platform::WParam>(c.which),
                 reinterpret_cast<platform::LParam>(&change));
    EXPECT_EQ(change.style_new, c.kept);
  }
}

TEST(WindowProcReports, TheShellsWindowFollowsWhatTheSystemDidToIt) {
  ProcHarness harness;
  run_as(harness, windows11);
  const Hwnd main = harness.windows.at("main");
  // The user moves and resizes the window at its frame.
  ASSERT_TRUE(platform::set_window_pos(main, platform::null_hwnd, 50, 60, 500, 420,
                                       platform::swp::nozorder | platform::swp::noactivate));
  settle(harness, [&] {
    return harness.app().window("main")->position == shell::Position{50, 60};
  });
  auto info = harness.app().window("main");
  ASSERT_TRUE(info);
  const auto client = platform::get_client_rect(main);
  ASSERT_TRUE(client);
  const shell::Size normal{static_cast<std::uint32_t>(client->width()),
                           static_cast<std::uint32_t>(client->height())};
  EXPECT_EQ(info->size, normal);

  // Then the system shows it otherwise, as its caption or taskbar button asks.
  struct Step {
    std::int32_t show;
    bool minimized;
    bool maximized;
  };
  const Step steps[] = {{platform::sw::minimize, true, false},
                        {platform::sw::restore, false, false},
                        {platform::sw::showmaximized, false, true},
                        {platform::sw::restore, false, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.show);
    (void)platform::show_window(main, step.show);
    settle(harness, [&] {
      const auto now = harness.app().window("main");
      return now->minimized == step.minimized && now->maximized == step.maximized;
    });
    info = harness.app().window("main");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->minimized, step.minimized);
    EXPECT_EQ(info->maximized, step.maximized);
  }
  EXPECT_EQ(info->position, (shell::Position{50, 60})) << "restored to where it was";
  EXPECT_EQ(info->size, normal);
}

// Activation, DPI and the colour settings reach the shell's listeners as
// focus, scale and theme events; what changes nothing is not heard.
TEST(WindowProcReports, FocusScaleAndThemeChangesReachTheShellsListeners) {
  ProcHarness harness;
  run_as(harness, windows11);
  using K = shell::WindowEventKind;
  auto& os = platform::standin::os_info_model(harness.desktop.desktop());
  static constexpr char16_t immersive[] = u"ImmersiveColorSet";
  static constexpr char16_t policy[] = u"Policy";
  const auto colour_set = reinterpret_cast<platform::LParam>(immersive);
  struct Step {
    const char* name;
    std::uint32_t message;
    platform::WParam wparam;
    platform::LParam lparam;
    bool dark;  // the app mode before the message
    std::optional<K> heard;
  };
  const Step steps[] = {
      {"activated", platform::wm::activate, platform::wa::clickactive, 0, false, K::focused},
      {"activated again", platform::wm::activate, platform::wa::active, 0, false, std::nullopt},
      {"deactivated", platform::wm::activate, platform::wa::inactive, 0, false, K::focus_lost},
      {"DPI 144", platform::wm::dpichanged, 144 | (144 << 16), 0, false, K::scale_changed},
      {"colours unchanged", platform::wm::settingchange, 0, colour_set, false, std::nullopt},
      {"another area", platform::wm::settingchange, 0, reinterpret_cast<platform::LParam>(policy),
       true, std::nullopt},
      {"dark mode", platform::wm::settingchange, 0, colour_set, true, K::theme_changed},
      {"light mode", platform::wm::settingchange, 0, colour_set, false, K::theme_changed},
  };
  // The events of the windows' making are heard first.
  harness.app().run_until([] { return false; }, std::chrono::milliseconds(50));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    os.set_dark_app_mode(step.dark);
    harness.window_events.clear();
    harness.send("main", step.message, step.wparam, step.lparam);
    // What the shell hears of the message comes after a resize it may also cause.
    harness.app().run_until([] { return false; }, std::chrono::milliseconds(50));
    std::vector<shell::WindowEvent> heard;
    for (const auto& event : harness.window_events) {
      if (event.window_label == "main" && event.kind != K::resized) heard.push_back(event);
    }
    if (!step.heard) {
      EXPECT_TRUE(heard.empty()) << shell::window_event_kind_text(heard.front().kind);
      continue;
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, *step.heard);
    if (*step.heard == K::scale_changed) {
      EXPECT_DOUBLE_EQ(heard[0].scale_factor, 1.5);
    }
    if (*step.heard == K::theme_changed) {
      EXPECT_EQ(heard[0].theme, step.dark ? shell::WindowTheme::dark : shell::WindowTheme::light);
      EXPECT_EQ(harness.app().window("main")->theme, heard[0].theme);
    }
    if (*step.heard == K::focused || *step.heard == K::focus_lost) {
      EXPECT_EQ(harness.app().window("main")->focused, *step.heard == K::focused);
    }
  }
}

TEST(WindowProcReports, EveryActivationChangeOfThePanelAsksTheBlurDecision) {
  ProcHarness harness;
  run_as(harness, windows11);
  auto& blur = harness.app().state<cw::TranslationBlurState>();
  const std::uint64_t before = blur.blur_generation.load();
  harness.send("translation", platform::wm::activate, 1);
  harness.send("translation", platform::wm::activate, 0);
  EXPECT_EQ(blur.blur_generation.load(), before + 2);
  harness.send("main", platform::wm::activate, 0);
  EXPECT_EQ(blur.blur_generation.load(), before + 2) << "only the panel's own focus counts";
}

// A hosted window whose native handle is not there yet: the chrome step says
// so under the window lifecycle's target and goes on.
TEST(HostedWindowChrome, AMissingHandleIsLoggedUnderTheWindowLifecycle) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    shell::test::Harness shell(shell::Builder{}, {});
    cw::apply_hosted_window_chrome(*shell.app, "ocr");
    const auto records = logger.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "velquist_lib::commands::window_lifecycle");
    EXPECT_EQ(records[0].level, rl::LogLevel::warn);
    EXPECT_EQ(records[0].message,
              "semanticKind=degraded [window-lifecycle] ocr hwnd unavailable: "
              "'ocr' has no native window");
  });
}

}  // namespace
