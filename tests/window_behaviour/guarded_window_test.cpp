// Guarded window operations on the stand-in desktop: the start claim and its
// 2 s limit on the injectable clock, the guarded hide and its publication,
// capture hide and restore, the topmost rules of the checked show, and the
// translation panel's blur-hide decision.
#include <gtest/gtest.h>

#include <thread>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/platform/dwm.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/logger.h"
#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/guarded_window_dispatch.h"
#include "src/window_behaviour/translation_blur_hide.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/window_material_state.h"
#include "tests/application_window_runtime/manual_timers.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace cw = velquist_lib::commands::window;
using platform::Hwnd;

struct GuardedHarness {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  std::shared_ptr<awr::testing::ManualTimers> timers =
      std::make_shared<awr::testing::ManualTimers>(clock);
  std::vector<core::Json> translation_events;

  shell::Builder builder() {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<awr::ApplicationWindowRuntime>("", clock, timers);
    builder.manage<cw::NativeWindowHandles>();
    cw::manage_window_command_states(builder);
    return builder;
  }

  shell::test::Harness shell{
      builder(), {{"main", "main"}, {"translation", "translation"}, {"capsule", "capsule"}}};
  std::map<std::string, Hwnd> windows;

  GuardedHarness() {
    platform::WindowClass window_class;
    window_class.name = "VelquistTestWindow";
    window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                                platform::LParam l) {
      return platform::def_window_proc(hwnd, message, w, l);
    };
    EXPECT_TRUE(platform::register_class(window_class).has_value());
    for (const char* label : {"main", "translation", "capsule"}) {
      platform::CreateWindowParams params;
      params.class_name = "VelquistTestWindow";
      params.title = label;
      params.style = platform::ws::popup | platform::ws::visible;
      params.width = 400;
      params.height = 300;
      auto hwnd = platform::create_window_ex(params);
      EXPECT_TRUE(hwnd.has_value());
      windows[label] = *hwnd;
      app().state<cw::NativeWindowHandles>().by_label.lock()->emplace(label, *hwnd);
    }
    for (const char* event : {"translation:hidden", "translation:show"}) {
      app().listen(event, [this, event](const shell::Event& message) {
        translation_events.push_back({{"event", event}, {"payload", message.payload}});
      });
    }
  }

  shell::App& app() { return *shell.app; }
  cw::WindowLifecycle requested(std::string_view label) {
    auto entries = app().state<cw::WindowLifecycleStateMap>().entries.lock();
    return cw::window_lifecycle_entry(*entries, label).requested;
  }
  void set_requested(std::string_view label, cw::WindowLifecycle lifecycle) {
    auto entries = app().state<cw::WindowLifecycleStateMap>().entries.lock();
    cw::window_lifecycle_entry(*entries, label).requested = lifecycle;
  }
  void pump() {
    app().run_until([] { return false; }, std::chrono::milliseconds(20));
  }
};

TEST(GuardedDispatch, OnTheMainThreadTheBodyRunsInline) {
  GuardedHarness harness;
  auto answer = cw::dispatch_guarded_window_operation<int>(
      harness.app(), {"hide guarded window", true}, [](shell::App&) { return 7; }, harness.clock);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 7);
}

TEST(GuardedDispatch, AStalledMainLoopFailsAfter2sAndTheLateBodyDoesNothing) {
  GuardedHarness harness;
  std::atomic<bool> body_ran{false};
  std::mutex result_mutex;
  std::optional<core::Result<bool>> result;
  std::thread requester([&] {
    auto answer = cw::dispatch_guarded_window_operation<bool>(
        harness.app(), {"hide guarded window", true},
        [&](shell::App&) {
          body_ran = true;
          return true;
        },
        harness.clock);
    std::lock_guard lock(result_mutex);
    result = std::move(answer);
  });
  // The main thread (this one) does not pump: the loop is stalled while the
  // clock moves on in steps until the requester gives up.
  std::int64_t advanced_ms = 0;
  while (advanced_ms < 10000) {
    harness.clock.advance(std::chrono::milliseconds(100));
    advanced_ms += 100;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(result_mutex);
    if (result) break;
  }
  requester.join();
  EXPECT_GE(advanced_ms, 2000) << "not before the limit";
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), "hide guarded window did not start before timeout");
  harness.pump();
  EXPECT_FALSE(body_ran.load()) << "the late body never runs";
}

TEST(GuardedDispatch, ABodyThatStartedIsAwaitedWithoutLimit) {
  GuardedHarness harness;
  std::atomic<bool> done{false};
  std::optional<core::Result<int>> result;
  std::thread requester([&] {
    result = cw::dispatch_guarded_window_operation<int>(
        harness.app(), {"mutate guarded window", false},
        [&](shell::App&) {
          harness.clock.advance(std::chrono::milliseconds(5000));  // a long body
          return 3;
        },
        harness.clock);
    done = true;
  });
  // The body starts when the loop runs it, then takes "5 s" of clock time.
  const auto deadline = std::chrono::steady_clock::now() + shell::test::wait_limit;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    harness.app().run_until([] { return false; }, std::chrono::milliseconds(5));
  }
  requester.join();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(**result, 3);
}

TEST(GuardedHide, StaleLifecycleAnswersFalseAndEmitsNothing) {
  GuardedHarness harness;
  harness.set_requested("translation", {false, 0, 5, false, false});
  auto hidden = cw::hide_guarded_window(harness.app(), "translation", 4, false);
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(*hidden);
  harness.pump();
  EXPECT_TRUE(harness.translation_events.empty());
  EXPECT_TRUE(platform::is_window_visible(harness.windows["translation"]));
}

TEST(GuardedHide, TranslationHidePublishesTheNextVersion) {
  GuardedHarness harness;
  harness.set_requested("translation", {false, 0, 7, false, false});
  harness.app().state<cw::TranslationManageModeActive>().value = true;
  const auto blur_before = harness.app().state<cw::TranslationBlurState>().blur_generation.load();
  auto hidden = cw::hide_guarded_window(harness.app(), "translation", 7, false);
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_TRUE(*hidden);
  EXPECT_FALSE(platform::is_window_visible(harness.windows["translation"]));
  EXPECT_FALSE(harness.app().state<cw::TranslationManageModeActive>().value.load());
  EXPECT_EQ(harness.app().state<cw::TranslationBlurState>().blur_generation.load(),
            blur_before + 1);
  harness.pump();
  ASSERT_EQ(harness.translation_events.size(), 1u);
  EXPECT_EQ(
      harness.translation_events[0].dump(),
      R"({"event":"translation:hidden","payload":{"label":"translation","version":8,"intent":"hide"}})");
  EXPECT_EQ(cw::read_window_lifecycle_state(harness.app(), "translation").lifecycle_version, 8u);
}

TEST(GuardedHide, TheLargestVersionStaysTheLargest) {
  GuardedHarness harness;
  const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  harness.set_requested("main", {false, 0, largest, false, false});
  auto hidden = cw::hide_guarded_window(harness.app(), "main", largest, false);
  ASSERT_TRUE(hidden && *hidden);
  EXPECT_EQ(harness.requested("main").lifecycle_version, largest);
}

TEST(GuardedHide, AMissingWindowIsNamed) {
  GuardedHarness harness;
  auto hidden = cw::hide_guarded_window(harness.app(), "ocr", 0, true);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error(), "Window 'ocr' not found");
}

TEST(LifecyclePublication, MainIsStoredAndAnnouncedToNobody) {
  GuardedHarness harness;
  harness.set_requested("main", {false, 0, 3, false, false});
  cw::publish_window_lifecycle_record(harness.app(), {"main", {false, 0, 3, false, false}});
  harness.pump();
  EXPECT_TRUE(harness.translation_events.empty());
  EXPECT_EQ(cw::read_window_lifecycle_state(harness.app(), "main").lifecycle_version, 3u);
  // A record that no longer matches the requested state changes nothing.
  cw::publish_window_lifecycle_record(harness.app(), {"main", {false, 0, 2, true, false}});
  EXPECT_EQ(cw::read_window_lifecycle_state(harness.app(), "main").lifecycle_version, 3u);
}

TEST(LifecyclePublication, AShownTranslationRunsTheBlurDecision) {
  GuardedHarness harness;
  harness.set_requested("translation", {true, 1'700'000'000'500, 4, false, true});
  auto& blur = harness.app().state<cw::TranslationBlurState>();
  const auto before = blur.blur_generation.load();
  cw::publish_window_lifecycle_record(harness.app(),
                                      {"translation", {true, 1'700'000'000'500, 4, false, true}});
  harness.pump();
  ASSERT_EQ(harness.translation_events.size(), 1u);
  EXPECT_EQ(
      harness.translation_events[0]["payload"].dump(),
      R"({"label":"translation","version":4,"intent":"show","openIntent":"explicitOpen","settlingUntilMs":1700000000500})");
  EXPECT_EQ(blur.blur_generation.load(), before + 1);
}

TEST(CaptureMask, HideAndRestoreMoveTheVersionOrSkip) {
  GuardedHarness harness;
  harness.set_requested("capsule", {false, 0, 10, false, false});
  harness.app().state<awr::CapsuleFocusBoundary>().set_keyboard_activation_allowed(true);
  auto hidden = cw::run_capture_hide_on_main_thread(harness.app(), "capsule");
  ASSERT_EQ(hidden.kind, cw::GuardedWindowOutcome::Kind::applied) << hidden.error;
  EXPECT_EQ(hidden.record.lifecycle.lifecycle_version, 11u);
  EXPECT_FALSE(harness.app().state<awr::CapsuleFocusBoundary>().keyboard_activation_allowed());
  EXPECT_FALSE(platform::is_window_visible(harness.windows["capsule"]));

  // Nothing happened meanwhile: the restore shows it at n + 2.
  auto restored = cw::commit_capture_restore_show(harness.app(), "capsule", 11, true);
  ASSERT_EQ(restored.kind, cw::GuardedWindowOutcome::Kind::applied) << restored.error;
  EXPECT_EQ(restored.record.lifecycle.lifecycle_version, 12u);
  EXPECT_TRUE(platform::is_window_visible(harness.windows["capsule"]));

  // A hide of a hidden window skips and leaves the entry alone.
  platform::show_window(harness.windows["capsule"], platform::sw::hide);
  EXPECT_EQ(cw::run_capture_hide_on_main_thread(harness.app(), "capsule").kind,
            cw::GuardedWindowOutcome::Kind::skipped);
  EXPECT_EQ(harness.requested("capsule").lifecycle_version, 12u);

  // The user showed and hid it during the capture: the restore skips.
  platform::show_window(harness.windows["capsule"], platform::sw::shownoactivate);
  hidden = cw::run_capture_hide_on_main_thread(harness.app(), "capsule");
  harness.set_requested("capsule", {false, 0, 15, true, false});
  EXPECT_EQ(cw::commit_capture_restore_show(harness.app(), "capsule", 13, true).kind,
            cw::GuardedWindowOutcome::Kind::skipped);
  EXPECT_FALSE(platform::is_window_visible(harness.windows["capsule"]));
}

TEST(CaptureMask, ARestoreWithoutAWindowRollsBackTwoAboveTheHide) {
  GuardedHarness harness;
  harness.set_requested("capsule", {false, 0, 20, false, false});
  auto hidden = cw::run_capture_hide_on_main_thread(harness.app(), "capsule");
  ASSERT_EQ(hidden.kind, cw::GuardedWindowOutcome::Kind::applied);
  harness.app().state<cw::NativeWindowHandles>().by_label.lock()->erase("capsule");
  auto restored = cw::commit_capture_restore_show(harness.app(), "capsule", 21, true);
  ASSERT_EQ(restored.kind, cw::GuardedWindowOutcome::Kind::failed);
  EXPECT_EQ(restored.error, "'capsule' has no native window");
  EXPECT_EQ(harness.requested("capsule").lifecycle_version, 23u);
  EXPECT_TRUE(harness.requested("capsule").hiding);
}

TEST(CheckedShow, TopmostRulesPerCaller) {
  struct Case {
    const char* label;
    bool was_topmost;
    bool keep_topmost;
    const char* exempt;
    bool topmost_after;
  } cases[] = {
      {"translation", true, false, "translation", true},  // expected topmost, kept
      {"capsule", true, false, "translation", false},     // unexpected, force-cleared
      {"capsule", true, true, "translation", true},       // the capture restore keeps it
      {"main", false, false, "translation", false},
      {"capsule", false, true, "main", true},  // the toolbar's caller keeps topmost
  };
  for (const Case& c : cases) {
    GuardedHarness harness;
    const Hwnd hwnd = harness.windows[c.label];
    platform::show_window(hwnd, platform::sw::hide);
    (void)platform::set_window_pos(
        hwnd, c.was_topmost ? platform::hwnd_topmost : platform::hwnd_notopmost, 0, 0, 0, 0,
        platform::swp::nosize | platform::swp::nomove | platform::swp::noactivate);
    ASSERT_TRUE(cw::show_window_checked(harness.app(), c.label, c.keep_topmost, c.exempt));
    EXPECT_TRUE(platform::is_window_visible(hwnd)) << c.label;
    auto ex_style = platform::get_window_long_ptr(hwnd, platform::gwl::exstyle);
    ASSERT_TRUE(ex_style);
    EXPECT_EQ((static_cast<std::uint32_t>(*ex_style) & platform::ws_ex::topmost) != 0,
              c.topmost_after)
        << c.label;
  }
}

// The show itself gives a window its chrome: the catalogue's styles for every
// window, and the DWM corners and border for the exempt one.
TEST(CheckedShow, TheShowRefreshesTheFrame) {
  struct Case {
    const char* label;
    const char* exempt;
    std::uint32_t style_after;
    bool dwm_attributes;
  } cases[] = {
      {"main", "translation",
       platform::ws::popup | platform::ws::visible | platform::ws::sysmenu |
           platform::ws::minimizebox | platform::ws::maximizebox,
       false},
      {"translation", "translation", platform::ws::popup | platform::ws::visible, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GuardedHarness harness;
    harness.desktop->set_os_version(platform::standin::OsVersionSpec{10, 0, 22631});
    harness.app().manage<cw::WindowMaterialOverride>().version =
        awr::WindowsOsVersion{10, 0, 22631};
    const Hwnd hwnd = harness.windows[c.label];
    platform::show_window(hwnd, platform::sw::hide);
    // A stale style: a system menu the panel must not have, none on main.
    const std::uint32_t stale = std::string_view(c.label) == "main"
                                    ? platform::ws::popup
                                    : platform::ws::popup | platform::ws::sysmenu;
    ASSERT_TRUE(platform::set_window_long_ptr(hwnd, platform::gwl::style,
                                              static_cast<std::intptr_t>(stale)));
    ASSERT_TRUE(cw::show_window_checked(harness.app(), c.label, false, c.exempt));
    EXPECT_EQ(static_cast<std::uint32_t>(
                  platform::get_window_long_ptr(hwnd, platform::gwl::style).value_or(0)),
              c.style_after);
    const auto corner =
        platform::dwm_get_window_attribute(hwnd, platform::dwmwa::window_corner_preference);
    EXPECT_EQ(corner.value_or(0) == 2, c.dwm_attributes);
    const auto border = platform::dwm_get_window_attribute(hwnd, platform::dwmwa::border_color);
    EXPECT_EQ(border.value_or(0) == 0xFFFFFFFEu, c.dwm_attributes);
  }
}

TEST(BlurHide, DecisionTable) {
  struct Case {
    const char* name;
    bool pinned;
    bool focused_once;
    std::int64_t settling_ahead_ms;  // 0: no explicit open
    std::optional<std::uint64_t> delay_ms;
  } cases[] = {
      {"pinned", true, true, 0, std::nullopt},
      {"never focused", false, false, 0, std::nullopt},
      {"plain blur", false, true, 0, 150},
      {"explicit open settling 400 ms", false, true, 400, 550},
  };
  for (const Case& c : cases) {
    GuardedHarness harness;
    auto& app = harness.app();
    app.state<cw::TranslationPinned>().value = c.pinned;
    const std::uint64_t now = 1'700'000'000'000;
    harness.set_requested("translation", {c.settling_ahead_ms > 0,
                                          now + static_cast<std::uint64_t>(c.settling_ahead_ms), 4,
                                          false, c.settling_ahead_ms > 0});
    if (c.focused_once) app.state<cw::TranslationBlurState>().focused_version = 4;
    // Another window is in front.
    (void)platform::set_foreground_window(harness.windows["main"]);
    const auto generation =
        cw::raise_translation_blur_generation(app.state<cw::TranslationBlurState>());
    cw::decide_translation_blur_hide(app, cw::TranslationBlurSource::win_event_foreground,
                                     generation);
    if (!c.delay_ms) {
      harness.timers->advance(std::chrono::milliseconds(1000));
      harness.pump();
      EXPECT_TRUE(platform::is_window_visible(harness.windows["translation"])) << c.name;
      continue;
    }
    harness.timers->advance(std::chrono::milliseconds(*c.delay_ms - 1));
    harness.pump();
    EXPECT_TRUE(platform::is_window_visible(harness.windows["translation"]))
        << c.name << ": not before its delay";
    harness.timers->advance(std::chrono::milliseconds(1));
    harness.pump();
    EXPECT_FALSE(platform::is_window_visible(harness.windows["translation"])) << c.name;
  }
}

TEST(BlurHide, TheFirstOfTwoBlursIsSupersededAndTheSecondHides) {
  GuardedHarness harness;
  auto& app = harness.app();
  harness.set_requested("translation", {false, 0, 4, false, false});
  auto& blur = app.state<cw::TranslationBlurState>();
  blur.focused_version = 4;
  (void)platform::set_foreground_window(harness.windows["main"]);
  cw::decide_translation_blur_hide(app, cw::TranslationBlurSource::win_event_foreground,
                                   cw::raise_translation_blur_generation(blur));
  harness.timers->advance(std::chrono::milliseconds(50));
  const auto second = cw::raise_translation_blur_generation(blur);
  cw::decide_translation_blur_hide(app, cw::TranslationBlurSource::win_event_foreground, second);
  harness.timers->advance(std::chrono::milliseconds(100));  // the first completes: superseded
  harness.pump();
  EXPECT_TRUE(platform::is_window_visible(harness.windows["translation"]));
  harness.timers->advance(std::chrono::milliseconds(50));  // the second hides
  harness.pump();
  EXPECT_FALSE(platform::is_window_visible(harness.windows["translation"]));
}

TEST(BlurHide, ARefocusedPanelStaysAndPendingObservationsDeferTheNewest) {
  GuardedHarness harness;
  auto& app = harness.app();
  harness.set_requested("translation", {false, 0, 4, false, false});
  auto& blur = app.state<cw::TranslationBlurState>();
  blur.blur_generation = 9;
  (void)platform::set_foreground_window(harness.windows["translation"]);
  cw::complete_translation_blur_hide(app, {9, 150, 4, 10});
  EXPECT_TRUE(platform::is_window_visible(harness.windows["translation"])) << "refocused";

  blur.foreground_observations_pending = 1;
  cw::complete_translation_blur_hide(app, {12, 150, 4, 10});
  cw::complete_translation_blur_hide(app, {11, 150, 4, 10});
  std::lock_guard lock(blur.deferred_mutex);
  ASSERT_TRUE(blur.deferred);
  EXPECT_EQ(blur.deferred->blur_generation, 12u) << "the higher generation stays stored";
}

TEST(LifecyclePublication, AShowTheShellCannotDeliverIsLoggedAndTheBlurDecisionStillRuns) {
  VQ_IN_OWN_PROCESS({
    static velquist_lib::runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(velquist_lib::runtime_logging::install_logger(logger));
    velquist_lib::runtime_logging::set_max_log_level(
        velquist_lib::runtime_logging::LogLevelFilter::trace);
    GuardedHarness harness;
    // A listener whose webview the shell no longer has.
    harness.app().event_hub().listen_page("ghost", "translation:show");
    harness.set_requested("translation", {false, 0, 6, false, true});
    const auto before = harness.app().state<cw::TranslationBlurState>().blur_generation.load();
    cw::publish_window_lifecycle_record(harness.app(), {"translation", {false, 0, 6, false, true}});
    EXPECT_EQ(cw::read_window_lifecycle_state(harness.app(), "translation").lifecycle_version, 6u);
    EXPECT_EQ(harness.app().state<cw::TranslationBlurState>().blur_generation.load(), before + 1);
    std::size_t logged = 0;
    for (const auto& record : logger.records()) {
      logged += record.message.find(
                    "[translation-window] event=lifecycle-publish surface=translation-panel "
                    "windowLabel=translation source=lifecycle-owner lifecycleVersion=6 "
                    "outcome=failed error=event translation:show was not sent to webview ghost: "
                    "the webview is gone") != std::string::npos;
    }
    EXPECT_EQ(logged, 1u);
  });
}

}  // namespace
