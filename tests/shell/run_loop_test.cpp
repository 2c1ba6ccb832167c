#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "src/shell/services/process_service.h"
#include "tests/shell/harness.h"

namespace shell::test {
namespace {

std::string describe(const RunEvent& event) {
  std::string text(run_event_kind_text(event.kind));
  if (event.kind == RunEventKind::exit_requested || event.kind == RunEventKind::exit) {
    text += " " + std::to_string(event.exit_code) + (event.restart ? " restart" : "");
  }
  return text;
}

TEST(RunLoop, ExitWithCodeThreeRunsTheExitHandlerAndReturnsThree) {
  std::vector<std::string> events;
  Service service("watcher");
  service.on_run_event(
      [&](App&, RunEvent& event) { events.push_back("service " + describe(event)); });
  Builder builder;
  builder.service(std::move(service));
  auto app = builder.build();
  ASSERT_TRUE(app);
  std::thread asker([&] { (*app)->exit(3); });
  asker.join();
  const int code =
      (*app)->run([&](App&, RunEvent& event) { events.push_back("app " + describe(event)); });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(events,
            (std::vector<std::string>{"service ready", "app ready", "service exit-requested 3",
                                      "app exit-requested 3", "service exit 3", "app exit 3"}));
  EXPECT_FALSE((*app)->restart_requested());
}

TEST(RunLoop, APreventedExitKeepsRunningUntilTheNextRequest) {
  std::vector<std::string> events;
  auto app = Builder{}.build();
  ASSERT_TRUE(app);
  int requests = 0;
  (*app)->exit(1);
  const int code = (*app)->run([&](App& running, RunEvent& event) {
    events.push_back(describe(event));
    if (event.kind == RunEventKind::exit_requested && ++requests == 1) {
      event.prevent_exit();
      running.exit(2);
    }
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(events,
            (std::vector<std::string>{"ready", "exit-requested 1", "exit-requested 2", "exit 2"}));
}

TEST(RunLoop, RestartEndsTheLoopAndSaysSo) {
  auto app = Builder{}.build();
  ASSERT_TRUE(app);
  (*app)->restart();
  std::vector<std::string> events;
  EXPECT_EQ((*app)->run([&](App&, RunEvent& event) { events.push_back(describe(event)); }), 0);
  EXPECT_TRUE((*app)->restart_requested());
  EXPECT_EQ(events.back(), "exit 0 restart");
}

TEST(RunLoop, TheProcessServiceExitsWithTheRequestedCode) {
  Builder builder;
  builder.admission(admit_all_except()).service(services::process_service());
  Harness harness(std::move(builder));
  auto& page = harness.page();
  page.invoke("plugin:process|exit", {{"code", 7}});
  EXPECT_EQ(harness.app->run(), 7);
}

TEST(RunLoop, WorkFromOtherThreadsRunsOnTheMainThreadInOrderAndInlineThere) {
  auto built = Builder{}.build();
  ASSERT_TRUE(built);
  App& app = **built;
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> on_main{true};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      app.run_on_main_thread([&, i] {
        if (std::this_thread::get_id() != main_thread) on_main = false;
        order.push_back(i);
      });
    }
  });
  worker.join();
  bool inline_ran = false;
  app.run_on_main_thread([&] { inline_ran = true; });
  EXPECT_TRUE(inline_ran);  // no loop turn needed on the main thread
  app.run_until([&] { return order.size() == 50; }, wait_limit);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(on_main);
}

TEST(RunLoop, ABrowserFailureReachesTheRunEventHandler) {
  Harness harness{Builder{}};
  harness.environment->fail(platform::WebviewFailure{
      platform::WebviewFailureKind::browser_process_crashed, "", "killed by signal 9"});
  std::vector<std::string> seen;
  harness.app->run([&](App& app, RunEvent& event) {
    if (event.kind == RunEventKind::webview_failed) {
      seen.push_back(std::string(platform::webview_failure_kind_text(event.failure.kind)) + " " +
                     event.failure.detail);
      app.exit(0);
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"browser-process-crashed killed by signal 9"}));
}

// A page the runtime would not watch opens all the same; the services hear
// which one and why, once.
TEST(RunLoop, APageWhoseFailuresGoUnwatchedIsToldToTheServicesAndStaysOpen) {
  std::vector<std::string> seen;
  Service probe("probe");
  probe.on_run_event([&](App&, RunEvent& event) {
    if (event.kind == RunEventKind::webview_unwatched)
      seen.push_back(event.failure.webview_label + " " + event.failure.detail);
  });
  Builder builder;
  builder.service(std::move(probe));
  Harness harness(std::move(builder));
  harness.environment->refuse_failure_watch("add_ProcessFailed failed: 0x80004005");
  ASSERT_TRUE(harness.app->create_window(WindowOptions{"panel", "panel", {}, {400, 300}, true}));
  ASSERT_TRUE(harness.app->create_webview("panel", WebviewConfig{"panel", "/index.html", {}, {}}));
  harness.app->run_until([&] { return !seen.empty(); }, wait_limit);
  harness.drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"panel add_ProcessFailed failed: 0x80004005"}));
  EXPECT_TRUE(harness.app->window("panel").has_value());
}

TEST(RunLoop, AWindowWhosePageEndedIsDestroyedAndSaysSo) {
  struct Case {
    const char* name;
    platform::WebviewFailure failure;
    std::vector<std::string> destroyed;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"one page's renderer ended",
       {platform::WebviewFailureKind::page_crashed, "panel", "renderer process ended"},
       {"panel"},
       {"main"}},
      {"the browser ended",
       {platform::WebviewFailureKind::browser_process_crashed, "", "killed by signal 9"},
       {"main", "panel"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> destroyed;
    Builder builder;
    builder.on_window_event([&](App&, const WindowEvent& event) {
      if (event.kind == WindowEventKind::destroyed) destroyed.push_back(event.window_label);
    });
    Harness harness(std::move(builder), {{"main", "main"}, {"panel", "panel"}});
    harness.environment->fail(c.failure);
    harness.app->run_until([&] { return destroyed.size() == c.destroyed.size(); }, wait_limit);
    harness.drain();
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, c.destroyed);
    std::vector<std::string> left;
    for (const WindowInfo& window : harness.app->windows()) left.push_back(window.label);
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
}  // namespace shell::test
