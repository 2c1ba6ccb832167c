// The webview label queries through the router: which pages serve their own
// window, and which panel, capsule and OCR pages are ready projection
// receivers, asked by the main page of its current navigation only.
#include <gtest/gtest.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_readiness.h"
#include "src/platform/standin/desktop/desktop.h"
#include "tests/lib/router_test_support.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace readiness = velquist_lib::commands::window_readiness;
using velquist_lib::testing::RouterHarness;

using velquist_lib::testing::DesktopFirst;
using velquist_lib::testing::error_of;

struct LabelQueries : DesktopFirst {
  RouterHarness router{{{"main", "main"},
                        {"translation", "translation"},
                        {"capsule", "capsule"},
                        {"ocr", "ocr"},
                        {"settings", "settings"}}};
  shell::App& app() { return *router.shell.app; }
  awr::ApplicationWindowRuntime& runtime() { return app().state<awr::ApplicationWindowRuntime>(); }
  core::Json call(std::string_view command, core::Json args = core::Json::object(),
                  std::string_view from = "main") {
    return router.shell.call(command, std::move(args), from);
  }
  // The page's navigation and the readiness reports it makes, as the renderer does.
  std::uint64_t load(std::string_view label, bool interactive, bool receiver) {
    auto state = runtime().main_renderer_interaction_state(label);
    const std::uint64_t generation =
        *awr::begin_window_bootstrap(*state, "token", "http://velquist.localhost/");
    if (interactive) {
      EXPECT_TRUE(readiness::report_window_interactive_ready(runtime(), label, generation));
    }
    if (receiver) {
      EXPECT_TRUE(
          readiness::report_runtime_projection_receiver_ready(runtime(), label, generation));
    }
    return generation;
  }
  void bind_host(awr::WindowKind kind, std::optional<std::string> host) {
    (*runtime().host_bindings.lock())[kind] = std::move(host);
  }
};

TEST(WebviewLabelQueries, ListsThePagesThatServeTheirOwnWindowSorted) {
  LabelQueries queries;
  auto all = queries.call("list_application_webview_labels");
  ASSERT_TRUE(all.value("ok", false)) << all;
  EXPECT_EQ(all["value"], (core::Json{"capsule", "main", "ocr", "settings", "translation"}));

  // The capsule served by another host, the panel by none: both drop out.
  queries.bind_host(awr::WindowKind::capsule, "translation");
  queries.bind_host(awr::WindowKind::translation, std::nullopt);
  auto bound = queries.call("list_application_webview_labels");
  EXPECT_EQ(bound["value"], (core::Json{"main", "ocr", "settings"}));
  EXPECT_EQ(queries.call("list_application_webview_labels")["value"], bound["value"]);
}

TEST(WebviewLabelQueries, ReadyConsumersAreInteractiveReceiversAmongPanelCapsuleAndOcr) {
  LabelQueries queries;
  const std::uint64_t main_generation = queries.load("main", true, false);
  queries.load("translation", true, true);
  queries.load("capsule", true, false);  // interactive, no receiver yet
  queries.load("ocr", true, true);
  queries.load("ocr", false, false);  // reloading: not ready again
  auto ready = queries.call("list_ready_runtime_projection_consumer_labels",
                            {{"navigationGeneration", main_generation}});
  ASSERT_TRUE(ready.value("ok", false)) << ready;
  EXPECT_EQ(ready["value"], (core::Json{"translation"}));
  // Asking creates no record for the pages that have none.
  EXPECT_EQ(queries.runtime().find_renderer_interaction_state("settings"), nullptr);
}

TEST(WebviewLabelQueries, TheConsumerListingRefusesEveryoneButTheCurrentMainPage) {
  struct Case {
    const char* name;
    std::string_view from;
    std::int64_t generation_delta;
    std::optional<std::optional<std::string>> main_binding;
    const char* error;
  } cases[] = {
      {"another page", "translation", 0, std::nullopt,
       "runtime projection receiver listing is only available from main"},
      {"a superseded navigation", "main", 1, std::nullopt,
       "runtime projection receiver listing is unavailable to superseded main generation "},
      {"main without a host", "main", 0, std::optional<std::string>{},
       "logical window 'main' has no active WebView host"},
      {"main served by another host", "main", 0, std::optional<std::string>{"translation"},
       "runtime projection receiver listing is unavailable to inactive host 'main'"},
  };
  for (const Case& c : cases) {
    LabelQueries queries;
    const std::uint64_t generation = queries.load("main", true, false) + c.generation_delta;
    if (c.main_binding) queries.bind_host(awr::WindowKind::main, *c.main_binding);
    auto answer = queries.call("list_ready_runtime_projection_consumer_labels",
                               {{"navigationGeneration", generation}}, c.from);
    EXPECT_EQ(error_of(answer).rfind(c.error, 0), 0u) << c.name << ": " << answer;
  }
  LabelQueries queries;
  EXPECT_NE(error_of(queries.call("list_ready_runtime_projection_consumer_labels"))
                .find("navigationGeneration"),
            std::string::npos);
}

}  // namespace
