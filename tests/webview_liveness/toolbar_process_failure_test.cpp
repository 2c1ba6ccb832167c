// A failed browser or renderer of the toolbar's page reaches the toolbar's
// host through the webview runtime diagnostics, on the shell's own failure
// road (the fake webview reports it as a crashed browser would).
#include <gtest/gtest.h>

#include <set>

#include "src/region_translation/toolbar_host.h"
#include "src/webview_liveness/webview_runtime_diagnostics_service.h"
#include "tests/shell/harness.h"

namespace velquist_lib::commands::webview_liveness {
namespace {

namespace rt = region_translation;

constexpr std::string_view toolbar = "region-translation-toolbar";

TEST(ToolbarProcessFailure, TheToolbarsBrowserOrRendererEndMarksItsCurrentGenerationFailedOnce) {
  struct Case {
    const char* name;
    platform::WebviewFailureKind kind;
    std::string webview;
    std::int32_t process_failed_kind;
    bool told;
  };
  const Case cases[] = {
      {"the toolbar's renderer exited", platform::WebviewFailureKind::page_crashed,
       std::string(toolbar), platform::process_failed_kind_render_exited, true},
      {"the toolbar's renderer stopped answering", platform::WebviewFailureKind::page_crashed,
       std::string(toolbar), 2, true},
      {"the browser exited under every page", platform::WebviewFailureKind::browser_process_crashed,
       "", platform::process_failed_kind_browser_exited, true},
      {"the toolbar's GPU process exited", platform::WebviewFailureKind::page_crashed,
       std::string(toolbar), 6, false},
      {"the main window's renderer exited", platform::WebviewFailureKind::page_crashed, "main",
       platform::process_failed_kind_render_exited, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<rt::RegionTranslationToolbarHostState>();
    builder.service(webview_runtime_diagnostics_service());
    std::set<std::string> destroyed;
    builder.on_window_event([&](shell::App&, const shell::WindowEvent& event) {
      if (event.kind == shell::WindowEventKind::destroyed) destroyed.insert(event.window_label);
    });
    shell::test::Harness harness(std::move(builder),
                                 {{"main", "main"}, {std::string(toolbar), std::string(toolbar)}});
    auto& state = harness.app->state<rt::RegionTranslationToolbarHostState>();
    state.generation_counter = 3;
    state.current_generation = 3;
    state.ready_generations.lock()->insert(3);
    ASSERT_TRUE(harness.call("plugin:event|listen", {{"event", rt::toolbar_host_failed_event}})
                    .value("ok", false));

    // Held here: a browser that ends takes its pages out of the environment.
    const std::shared_ptr<shell::testing::FakeWebview> main_page =
        harness.environment->webview("main");
    ASSERT_TRUE(main_page);
    platform::WebviewFailure failure;
    failure.kind = c.kind;
    failure.webview_label = c.webview;
    failure.process_failed_kind = c.process_failed_kind;
    failure.process_failed_reason = platform::process_failed_reason_crashed;
    harness.environment->fail(failure);
    // The shell destroys the failed pages' windows once the failure was heard.
    const std::string ended = c.webview.empty() ? "main" : c.webview;
    ASSERT_TRUE(
        harness.app->run_until([&] { return destroyed.contains(ended); }, shell::test::wait_limit));
    // A second report of the same generation is not announced again.
    if (c.told) {
      rt::report_region_translation_toolbar_host_failure(*harness.app, 3, "window",
                                                         "window-destroyed");
    }
    harness.drain();

    std::vector<core::Json> announced;
    while (auto event = main_page->take([](const core::Json& message) {
      return shell::test::is_event(message, rt::toolbar_host_failed_event);
    })) {
      announced.push_back((*event)["payload"]);
    }
    EXPECT_EQ(state.failed_generations.lock()->contains(3), c.told);
    EXPECT_EQ(rt::is_toolbar_generation_ready(state, 3), !c.told);
    if (c.told) {
      const auto expected = core::parse_json(
          R"({"generation":3,"stage":"webview-process","reason":"process-failed"})");
      ASSERT_EQ(announced.size(), 1u);
      EXPECT_EQ(announced[0], *expected);
    } else {
      EXPECT_TRUE(announced.empty());
    }
  }
}

}  // namespace
}  // namespace velquist_lib::commands::webview_liveness
