// Revealing the main window on the stand-in desktop: the off-screen rule,
// the steps of show_main with their failures, and the reveal from another
// thread ordered against the start-up visibility commit.
#include "src/window_behaviour/show_main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/startup_visibility/startup_visibility_state.h"
#include "src/window_behaviour/main_window_reveal.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/window_behaviour/window_proc_harness.h"

namespace {

namespace cw = velquist_lib::commands::window;
namespace mwr = velquist_lib::main_window_recovery;
namespace sv = velquist_lib::startup_visibility;
using platform::Hwnd;
using platform::Rect;
using namespace window_proc_testing;

TEST(MainWindowOffScreen, TheVisibleBoxOnTheMonitorsMustBeAHundredPixelsEachWay) {
  const Rect left_monitor{0, 0, 1920, 1080};
  const Rect right_monitor{1920, 0, 3840, 1080};
  struct Case {
    const char* name;
    Rect window;
    std::vector<Rect> monitors;
    bool off_screen;
  };
  const Case cases[] = {
      {"inside one monitor", {100, 100, 900, 700}, {left_monitor}, false},
      {"99 pixels left on the right edge", {1821, 100, 2621, 700}, {left_monitor}, true},
      {"100 pixels left on the right edge", {1820, 100, 2620, 700}, {left_monitor}, false},
      {"99 pixels left at the bottom", {100, 981, 900, 1581}, {left_monitor}, true},
      {"on no monitor at all", {5000, 5000, 5800, 5600}, {left_monitor, right_monitor}, true},
      {"no monitors", {100, 100, 900, 700}, {}, true},
      // 60 + 60 pixels on two monitors side by side: the box of both is 120 wide.
      {"spanning two monitors by the box of both",
       {1860, 100, 1980, 700},
       {left_monitor, right_monitor},
       false},
      // Two slivers far apart on monitors with a gap: the box spans the gap.
      {"two slivers whose box is wide",
       {950, 1030, 1150, 1130},
       {{0, 0, 1000, 1080}, {1100, 1080, 2000, 2000}},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cw::window_off_screen(c.window, c.monitors), c.off_screen) << c.name;
  }
}

struct ShowMainHarness : ProcHarness {
  ShowMainHarness() { app().manage<mwr::MainWindowRecoveryState>(); }
  Hwnd main() { return windows.at("main"); }
  bool shown_flag() { return app().state<mwr::MainWindowRecoveryState>().main_window_shown(); }
  // A window of another program (its own pumping thread) that holds the foreground.
  Hwnd foreign_foreground() {
    const platform::ProcessId editor =
        desktop->add_process(platform::standin::ProcessSpec{.image_path = "C:\\Apps\\Editor.exe"});
    std::atomic<std::uintptr_t> made{0};
    auto started = desktop->start_thread(editor, "editor", [&made] {
      platform::WindowClass window_class;
      window_class.name = "ShowMainForeignEditor";
      window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                                  platform::LParam l) {
        return platform::def_window_proc(hwnd, message, w, l);
      };
      (void)platform::register_class(window_class);
      auto window = platform::create_window_ex(
          platform::CreateWindowParams{.class_name = "ShowMainForeignEditor",
                                       .style = platform::ws::popup | platform::ws::visible,
                                       .x = 50,
                                       .y = 50,
                                       .width = 300,
                                       .height = 200});
      made = window.value_or(platform::Hwnd{}).value;
      platform::Message message;
      while (platform::get_message(message, platform::null_hwnd, 0, 0) > 0)
        platform::dispatch_message(message);
    });
    EXPECT_TRUE(started.has_value());
    while (made.load() == 0) std::this_thread::yield();
    editor_thread = *started;
    const Hwnd window{made.load()};
    EXPECT_TRUE(desktop->user_activate(window).has_value());
    return window;
  }
  ~ShowMainHarness() {
    if (editor_thread == 0) return;
    (void)platform::post_thread_message(editor_thread, platform::wm::quit, 0, 0);
    while (desktop->thread_alive(editor_thread)) std::this_thread::yield();
  }
  platform::ThreadId editor_thread = 0;
};

TEST(ShowMain, AHiddenMinimisedMainWindowComesBackInFrontWithItsTaskbarButton) {
  ShowMainHarness harness;
  ASSERT_TRUE(harness.app().set_window_minimized("main", true));
  ASSERT_TRUE(harness.app().hide_window("main"));
  platform::show_window(harness.main(), platform::sw::hide);
  auto ex_style = platform::get_window_long_ptr(harness.main(), platform::gwl::exstyle);
  ASSERT_TRUE(ex_style.has_value());
  ASSERT_TRUE(platform::set_window_long_ptr(
      harness.main(), platform::gwl::exstyle,
      *ex_style | static_cast<std::intptr_t>(platform::ws_ex::toolwindow)));
  // Another program holds the foreground: the attached input lets the program take it.
  harness.foreign_foreground();

  auto shown = cw::show_main(harness.app());
  ASSERT_TRUE(shown.has_value()) << shown.error();
  EXPECT_TRUE(*shown);
  EXPECT_TRUE(harness.app().window("main")->visible);
  EXPECT_FALSE(harness.app().window("main")->minimized);
  EXPECT_TRUE(platform::is_window_visible(harness.main()));
  EXPECT_EQ(platform::get_foreground_window(), harness.main());
  EXPECT_EQ(*platform::get_window_long_ptr(harness.main(), platform::gwl::exstyle) &
                platform::ws_ex::toolwindow,
            0);
  EXPECT_TRUE(harness.shown_flag());
}

TEST(ShowMain, AMainWindowOffEveryMonitorIsCentredOnItsMonitor) {
  ShowMainHarness harness;
  const auto monitors = harness.desktop->monitors();
  ASSERT_FALSE(monitors.empty());
  const Rect area = monitors.front().work_area;
  struct Case {
    const char* name;
    shell::Position position;
    bool centred;
  };
  const Case cases[] = {
      {"far off to the left", {-5000, 100}, true},
      {"99 pixels left on the right edge", {monitors.front().rect.right - 99, 100}, true},
      {"100 pixels left on the right edge", {monitors.front().rect.right - 100, 100}, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(harness.app().set_window_position("main", c.position)) << c.name;
    auto shown = cw::show_main(harness.app());
    ASSERT_TRUE(shown.has_value()) << c.name << ": " << shown.error();
    const shell::WindowInfo after = *harness.app().window("main");
    if (c.centred) {
      EXPECT_EQ(after.position.x,
                area.left + (area.width() - static_cast<std::int32_t>(after.size.width)) / 2)
          << c.name;
      EXPECT_EQ(after.position.y,
                area.top + (area.height() - static_cast<std::int32_t>(after.size.height)) / 2)
          << c.name;
    } else {
      EXPECT_EQ(after.position, c.position) << c.name;
    }
  }
}

TEST(ShowMain, EachStepIsLoggedInItsOwnWords) {
  VQ_IN_OWN_PROCESS({
    static velquist_lib::runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(velquist_lib::runtime_logging::install_logger(logger));
    velquist_lib::runtime_logging::set_max_log_level(
        velquist_lib::runtime_logging::LogLevelFilter::trace);
    ShowMainHarness harness;
    ASSERT_TRUE(harness.app().set_window_minimized("main", true));
    ASSERT_TRUE(harness.app().hide_window("main"));
    ASSERT_TRUE(harness.app().set_window_position("main", {-5000, 100}));
    auto shown = cw::show_main(harness.app());
    ASSERT_TRUE(shown.has_value()) << shown.error();
    std::vector<std::string> lines;
    for (const auto& record : logger.records()) {
      // Each record leads with its semantic kind.
      const std::size_t tag = record.message.find("[show_main]");
      if (tag != std::string::npos) lines.push_back(record.message.substr(tag));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[show_main] entry visible=false minimized=true",
                         "[show_main] off-screen position detected, recentering",
                         "[show_main] show() ok",
                         "[show_main] unminimize() ok",
                         "[show_main] native visible=true brought_to_top=true "
                         "foreground_requested=true foreground_confirmed=true",
                         "[show_main] exit visible=true",
                     }));
  });
}

TEST(ShowMain, EachFailingStepAnswersItsTextAndLeavesTheShownFlag) {
  struct Case {
    const char* name;
    const char* fault;  // the desktop call that fails
    bool remove_main;
    const char* expected;
  };
  const Case cases[] = {
      {"no main window", nullptr, true, "main window not found"},
      {"the taskbar button cannot come back", "SetWindowLongPtrW", false,
       "restore main taskbar visibility: 0x80070005"},
      {"another program keeps the foreground", "AttachThreadInput", false,
       "main window failed to become foreground: brought_to_top=true foreground_requested=false "
       "foreground_confirmed=false"},
  };
  for (const Case& c : cases) {
    ShowMainHarness harness;
    const Hwnd main = harness.main();
    auto ex_style = platform::get_window_long_ptr(main, platform::gwl::exstyle);
    ASSERT_TRUE(platform::set_window_long_ptr(
        main, platform::gwl::exstyle,
        *ex_style | static_cast<std::intptr_t>(platform::ws_ex::toolwindow)));
    harness.foreign_foreground();
    if (c.remove_main) {
      ASSERT_TRUE(harness.app().destroy_window("main"));
    }
    if (c.fault) harness.desktop->faults().fail_next(c.fault, platform::error_code::access_denied);

    auto shown = cw::show_main(harness.app());
    ASSERT_FALSE(shown.has_value()) << c.name;
    EXPECT_EQ(shown.error(), c.expected) << c.name;
    EXPECT_TRUE(shown.error().starts_with(cw::main_foreground_failed_prefix) ==
                std::string_view(c.expected).starts_with(cw::main_foreground_failed_prefix))
        << c.name;
    EXPECT_FALSE(harness.shown_flag()) << c.name;
    harness.desktop->faults().clear_all();
  }
}

TEST(ShowMain, InputAttachedToTheForegroundThreadIsUndoneBeforeItReturns) {
  ShowMainHarness harness;
  const Hwnd editor = harness.foreign_foreground();
  const platform::ThreadId editor_thread = platform::get_window_thread_process_id(editor, nullptr);
  ASSERT_TRUE(cw::show_main(harness.app()).has_value());
  // A detach of input that is no longer attached is refused.
  EXPECT_FALSE(
      platform::attach_thread_input(platform::get_current_thread_id(), editor_thread, false)
          .has_value());
}

TEST(MainWindowRevealDispatch, BeforeTheCommitTheRevealIsClaimedAfterItShowsDirectly) {
  struct Case {
    const char* name;
    bool committed;
    bool secondary_reveal_requested;
  };
  const Case cases[] = {
      {"before the commit", false, true},
      {"after the commit", true, false},
  };
  for (const Case& c : cases) {
    ShowMainHarness harness;
    auto& visibility = harness.app().manage<sv::StartupVisibilityState>();
    if (c.committed) {
      ASSERT_TRUE(sv::mark_startup_visibility_committed(visibility).has_value());
    }
    ASSERT_TRUE(harness.app().hide_window("main"));
    auto shown = cw::reveal_main_window(harness.app(), cw::default_reveal_intent);
    ASSERT_TRUE(shown.has_value()) << c.name << ": " << shown.error();
    EXPECT_TRUE(harness.app().window("main")->visible) << c.name;
    EXPECT_EQ(visibility.secondary_reveal_requested.load(), c.secondary_reveal_requested) << c.name;
  }
}

}  // namespace
