// The toolbar host's ensure and destroy as tasks under one asynchronous lock,
// on the shell with fake pages over stand-in desktop windows: the test
// thread is the main thread and plays the toolbar's page.
#include "src/region_translation/toolbar_host.h"

#include <gtest/gtest.h>

#include <future>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/dwm_model.h"
#include "src/platform/windowing.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "tests/application_window_runtime/manual_timers.h"
#include "tests/shell/harness.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace cw = velquist_lib::commands::window;
namespace rt = velquist_lib::region_translation;

constexpr std::string_view toolbar = "region-translation-toolbar";
constexpr auto limit = std::chrono::milliseconds(10000);

struct ToolbarHostHarness {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  std::shared_ptr<awr::testing::ManualTimers> timers =
      std::make_shared<awr::testing::ManualTimers>(clock);

  // One thread for every task: a wait that held it would stop all the rest.
  static shell::Builder builder(ToolbarHostHarness& self) {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    core::TaskRuntime::Options options;
    options.async_threads = 1;
    builder.runtime_options(options);
    builder.manage<awr::ApplicationWindowRuntime>("", self.clock, self.timers);
    builder.manage<cw::NativeWindowHandles>();
    builder.manage<rt::RegionTranslationToolbarHostState>();
    cw::manage_window_command_states(builder);
    return builder;
  }

  shell::test::Harness shell{builder(*this)};

  // The fake page has no native window: the host stands on a model window.
  ToolbarHostHarness() {
    platform::WindowClass window_class;
    window_class.name = "VelquistToolbarHostTestWindow";
    window_class.procedure = platform::def_window_proc;
    (void)platform::register_class(window_class);
    platform::CreateWindowParams params;
    params.class_name = "VelquistToolbarHostTestWindow";
    params.style = platform::ws::popup;
    params.width = 720;
    params.height = 48;
    auto hwnd = platform::create_window_ex(params);
    EXPECT_TRUE(hwnd.has_value());
    (*app().state<cw::NativeWindowHandles>().by_label.lock())[std::string(toolbar)] =
        hwnd.value_or(platform::null_hwnd);
    EXPECT_TRUE(shell.call("plugin:event|listen", {{"event", rt::toolbar_host_failed_event}})
                    .value("ok", false));
  }

  shell::App& app() { return *shell.app; }
  rt::RegionTranslationToolbarHostState& state() {
    return app().state<rt::RegionTranslationToolbarHostState>();
  }

  template <class T>
  bool until_ready(std::future<T>& answer) {
    return app().run_until(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        limit);
  }

  std::future<core::Result<rt::ToolbarHostReply>> ensure() {
    auto answer = std::make_shared<std::promise<core::Result<rt::ToolbarHostReply>>>();
    auto future = answer->get_future();
    shell::App* on = &app();
    rt::ensure_region_translation_toolbar_window(
        app(), [answer, on](core::Result<rt::ToolbarHostReply> made) {
          answer->set_value(made);
          on->post_to_main_thread([] {});  // wakes the test's main loop
        });
    return future;
  }

  std::future<core::Status> destroy() {
    auto answer = std::make_shared<std::promise<core::Status>>();
    auto future = answer->get_future();
    shell::App* on = &app();
    rt::destroy_region_translation_toolbar_window(app(), [answer, on](core::Status destroyed) {
      answer->set_value(destroyed);
      on->post_to_main_thread([] {});
    });
    return future;
  }

  // The toolbar's page reports readiness once its window exists.
  void page_reports_ready(std::uint64_t generation) {
    ASSERT_TRUE(app().run_until([&] { return app().window(toolbar).has_value(); }, limit));
    auto ready = rt::report_region_translation_toolbar_ready(app(), toolbar, generation);
    ASSERT_TRUE(ready) << ready.error();
  }

  bool failure_announced() {
    shell.drain();
    return shell.page("main")
        .take([](const core::Json& m) {
          return shell::test::is_event(m, rt::toolbar_host_failed_event);
        })
        .has_value();
  }

  void window_destroyed() {
    shell::WindowEvent event;
    event.window_label = std::string(toolbar);
    event.kind = shell::WindowEventKind::destroyed;
    rt::handle_region_translation_toolbar_window_event(app(), event);
  }
};

TEST(RegionTranslationToolbarHost,
     EnsuresWaitInTurnWithoutHoldingAThreadAndTheSecondReusesTheHost) {
  ToolbarHostHarness harness;
  auto first = harness.ensure();
  auto second = harness.ensure();
  ASSERT_TRUE(
      harness.app().run_until([&] { return harness.app().window(toolbar).has_value(); }, limit));
  // The first waits for its page; the one runtime thread still runs other work.
  auto other = std::make_shared<std::promise<void>>();
  auto ran = other->get_future();
  shell::App* on = &harness.app();
  harness.app().runtime().spawn([other, on] {
    other->set_value();
    on->post_to_main_thread([] {});
  });
  ASSERT_TRUE(harness.until_ready(ran));
  EXPECT_NE(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_NE(second.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the second waits for the lock";

  harness.page_reports_ready(1);
  ASSERT_TRUE(harness.until_ready(first));
  ASSERT_TRUE(harness.until_ready(second));
  auto made = first.get();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->generation, 1u);
  EXPECT_TRUE(made->created);
  auto reused = second.get();
  ASSERT_TRUE(reused) << reused.error();
  EXPECT_EQ(reused->generation, 1u);
  EXPECT_FALSE(reused->created);
  EXPECT_EQ(harness.state().current_generation.load(), 1u);
}

// Around the row and its lists the region shows: the host window is glass
// over its whole client area with no backdrop behind its page.
TEST(RegionTranslationToolbarHost, TheHostHasNoBackgroundOfItsOwn) {
  ToolbarHostHarness harness;
  auto made = harness.ensure();
  harness.page_reports_ready(1);
  ASSERT_TRUE(harness.until_ready(made));
  ASSERT_TRUE(made.get());
  const platform::Hwnd hwnd =
      harness.app().state<cw::NativeWindowHandles>().by_label.lock()->at(std::string(toolbar));
  auto& dwm = platform::standin::dwm_model(harness.desktop.desktop());
  EXPECT_EQ(dwm.frame_extension(hwnd), (platform::DwmMargins{-1, -1, -1, -1}));
  const auto accent = dwm.accent(hwnd);
  EXPECT_TRUE(!accent || accent->accent_state == platform::accent_state::disabled);
}

TEST(RegionTranslationToolbarHost,
     ADestroyAskedForOrMadeByTheWindowRuntimeIsNoFailureAnUnaskedOneIs) {
  ToolbarHostHarness harness;
  auto first = harness.ensure();
  harness.page_reports_ready(1);
  ASSERT_TRUE(harness.until_ready(first));
  ASSERT_TRUE(first.get());

  // Destroyed through the command: the window goes, no failure is told.
  auto destroyed = harness.destroy();
  ASSERT_TRUE(harness.until_ready(destroyed));
  auto done = destroyed.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(harness.app().window(toolbar));
  EXPECT_EQ(harness.state().current_generation.load(), 0u);
  harness.window_destroyed();
  EXPECT_FALSE(harness.failure_announced());
  EXPECT_EQ(harness.state().destroy_requested_generation.load(), 0u);

  // A second host, destroyed by the window runtime (as at exit): its hook
  // notes the destruction as asked for before the window goes.
  auto second = harness.ensure();
  harness.page_reports_ready(2);
  ASSERT_TRUE(harness.until_ready(second));
  ASSERT_TRUE(second.get());
  void (*hook)(shell::App&) = nullptr;
  {
    auto hooks = harness.app().state<awr::ApplicationWindowRuntime>().destroy_request_hooks.lock();
    hook = (*hooks)[awr::WindowKind::region_translation_toolbar];
  }
  ASSERT_NE(hook, nullptr);
  hook(harness.app());
  ASSERT_TRUE(harness.app().destroy_window(toolbar));
  harness.window_destroyed();
  EXPECT_FALSE(harness.failure_announced());
  EXPECT_EQ(harness.state().current_generation.load(), 0u);

  // A third, whose window goes without anyone asking: told once.
  auto third = harness.ensure();
  harness.page_reports_ready(3);
  ASSERT_TRUE(harness.until_ready(third));
  ASSERT_TRUE(third.get());
  ASSERT_TRUE(harness.app().destroy_window(toolbar));
  harness.window_destroyed();
  EXPECT_TRUE(harness.failure_announced());
  harness.window_destroyed();
  EXPECT_FALSE(harness.failure_announced());
  EXPECT_EQ(harness.state().current_generation.load(), 0u);
}

TEST(RegionTranslationToolbarHost, AHostWhosePageNeverGetsReadyIsBuiltOnceMoreThenGivenUp) {
  ToolbarHostHarness harness;
  auto made = harness.ensure();
  // Each readiness wait gives up after 5 s of the steady clock.
  ASSERT_TRUE(harness.app().run_until(
      [&] { return made.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      std::chrono::milliseconds(60000)));
  auto failed = made.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "toolbar host failed after one rebuild: first=toolbar host readiness timed out; "
            "second=toolbar host readiness timed out");
  EXPECT_EQ(harness.state().generation_counter.load(), 2u);
  EXPECT_EQ(harness.state().current_generation.load(), 0u);
  EXPECT_FALSE(harness.app().window(toolbar));
}

}  // namespace
