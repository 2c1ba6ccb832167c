// A catalogue window on the fake webview: its initialisation script, the
// identity each new document receives, and the readiness report through IPC.
#include "src/application_window_runtime/application_window_builder.h"

#include <gtest/gtest.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/renderer_initialization_script.h"
#include "src/application_window_runtime/window_catalog.h"
#include "src/lib/invoke_handler.h"
#include "src/window_behaviour/window_state_saver.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace rl = velquist_lib::runtime_logging;

constexpr std::string_view builder_bootstrap = "/* start-up failure surface */\n";

struct WindowHarness {
  static shell::Builder builder() {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<awr::ApplicationWindowRuntime>(builder_bootstrap);
    velquist_lib::install_invoke_handler(builder);
    builder.setup([](shell::App& app) -> core::Status {
      awr::ApplicationWindowSettings main;
      main.url = "/";
      main.title = "Vel Quist";
      main.inner_size = {1024, 800};
      main.min_inner_size = shell::Size{1024, 600};
      return awr::build_application_window(app, "main", main);
    });
    return builder;
  }

  shell::test::Harness shell{builder(), {}};
};

// The identity calls among the scripts evaluated in the page (the window
// runtime also evaluates the page's activity state there).
std::vector<std::string> identity_calls(shell::testing::FakeWebview& page) {
  std::vector<std::string> calls;
  for (const std::string& script : page.evaluated_scripts()) {
    if (script.starts_with("window.__VELQUIST_RESOLVE_RENDERER_IDENTITY__?.(")) {
      calls.push_back(script);
    }
  }
  return calls;
}

// The page-load handler runs on the main thread after the port's callback
// thread handed it over: drive the loop until the page saw the evaluation.
void load_and_wait(WindowHarness& harness, std::size_t evaluations) {
  auto& page = harness.shell.page("main");
  page.load("http://velquist.localhost/");
  harness.shell.app->run_until([&] { return identity_calls(page).size() >= evaluations; },
                               shell::test::wait_limit);
}

// A semantic record's message after its "semanticKind=<kind> " lead.
std::string semantic_text(const std::string& message) {
  if (!message.starts_with("semanticKind=")) return message;
  const auto space = message.find(' ');
  return space == std::string::npos ? std::string() : message.substr(space + 1);
}

std::string resolve_call(std::uint64_t generation) {
  return awr::resolve_renderer_identity_call("main", "main", generation);
}

TEST(ApplicationWindowBuilder, MainWindowCarriesTheInitializationScriptAndItsSettings) {
  WindowHarness harness;
  auto& page = harness.shell.page("main");
  const auto scripts = page.initialization_scripts();
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.back(),
            awr::compose_window_initialization_script(
                builder_bootstrap, awr::window_catalog_entry(awr::WindowKind::main)));
  const auto window = harness.shell.app->window("main");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "Vel Quist");
  EXPECT_EQ(window->size, (shell::Size{1024, 800}));
  ASSERT_TRUE(harness.shell.app->set_window_size("main", {640, 480}));
  EXPECT_EQ(harness.shell.app->window("main")->size, (shell::Size{1024, 600}))
      << "never below the minimum";
}

TEST(ApplicationWindowBuilder, EachDocumentGetsItsGenerationAndReportsWithIt) {
  WindowHarness harness;
  auto& page = harness.shell.page("main");
  load_and_wait(harness, 1);
  EXPECT_EQ(identity_calls(page), (std::vector<std::string>{resolve_call(1)}));

  auto accepted =
      harness.shell.call("report_window_interactive_ready", {{"navigationGeneration", 1}});
  EXPECT_EQ(accepted["ok"], true) << accepted;
  EXPECT_EQ(accepted["value"]["windowLabel"], "main") << accepted;
  EXPECT_EQ(accepted["value"]["navigationGeneration"], 1) << accepted;

  load_and_wait(harness, 2);
  ASSERT_EQ(identity_calls(page).size(), 2u);
  EXPECT_EQ(identity_calls(page).back(), resolve_call(2));
  auto stale = harness.shell.call("report_window_interactive_ready", {{"navigationGeneration", 1}});
  EXPECT_EQ(stale["ok"], false) << stale;
  EXPECT_NE(stale.dump().find("window_bootstrap_navigation_superseded"), std::string::npos)
      << stale;

  auto state =
      harness.shell.app->state<awr::ApplicationWindowRuntime>().main_renderer_interaction_state(
          "main");
  EXPECT_TRUE(awr::snapshot_bootstrap_interaction_state(*state)->bootstrapping)
      << "the new page has not reported";
}

// Only the document the pending navigation brings receives an identity: one
// from a redirect or a superseded navigation is left waiting, and the
// failure says why.
TEST(ApplicationWindowBuilder, OnlyTheDocumentOfThePendingNavigationReceivesAnIdentity) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    WindowHarness harness;
    auto& page = harness.shell.page("main");
    auto& app = *harness.shell.app;
    auto state = app.state<awr::ApplicationWindowRuntime>().main_renderer_interaction_state("main");
    auto identity_lines = [&] {
      std::vector<std::string> lines;
      for (const auto& record : logger.records()) {
        const std::string text = semantic_text(record.message);
        if (!text.starts_with("event=window.renderer_identity")) continue;
        EXPECT_EQ(record.target, "velquist_lib::webview_runtime");
        lines.push_back(text);
      }
      return lines;
    };
    // A refused document leaves a line: wait for the count of them.
    auto wait_for_refusals = [&](std::size_t count) {
      app.run_until([&] { return identity_lines().size() >= count; }, shell::test::wait_limit);
    };

    // A navigation whose document arrives at another address (a redirect).
    page.start_navigation("http://velquist.localhost/a");
    page.commit("http://velquist.localhost/b");
    wait_for_refusals(1);
    EXPECT_TRUE(identity_calls(page).empty());
    EXPECT_EQ(awr::snapshot_bootstrap_interaction_state(*state)->pending_navigation_url,
              "http://velquist.localhost/a")
        << "the pending navigation is kept";

    // A second navigation before the first one's document supersedes it.
    page.start_navigation("http://velquist.localhost/c");
    page.commit("http://velquist.localhost/a");
    page.commit("http://velquist.localhost/c");
    app.run_until([&] { return !identity_calls(page).empty(); }, shell::test::wait_limit);
    EXPECT_EQ(identity_calls(page), (std::vector<std::string>{resolve_call(2)}));
    EXPECT_FALSE(awr::snapshot_bootstrap_interaction_state(*state)->pending_navigation_url);

    // Its document loading again (no navigation began) receives nothing more.
    page.commit("http://velquist.localhost/c");
    wait_for_refusals(3);
    EXPECT_EQ(identity_calls(page).size(), 1u);

    std::vector<std::string> begin_lines;
    for (const auto& record : logger.records()) {
      const std::string text = semantic_text(record.message);
      if (text.starts_with("event=window.bootstrap_interaction") &&
          text.find("phase=begin") != std::string::npos) {
        EXPECT_EQ(record.target, "velquist_lib::application_window_runtime");
        begin_lines.push_back(text);
      }
    }
    const std::string mismatch =
        "event=window.renderer_identity window=main outcome=failed reason=identity_unavailable "
        "cause=WebView 'main' document does not match the current navigation";
    EXPECT_EQ(identity_lines(), (std::vector<std::string>{mismatch, mismatch, mismatch}));
    EXPECT_EQ(begin_lines,
              (std::vector<std::string>{
                  "event=window.bootstrap_interaction window=main navigation_generation=1 "
                  "phase=begin outcome=bootstrapping",
                  "event=window.bootstrap_interaction window=main navigation_generation=2 "
                  "phase=begin outcome=bootstrapping"}));
  });
}

TEST(ApplicationWindowBuilder, LabelsOutsideTheCatalogueOrWithoutAWebviewAreRefused) {
  shell::test::Harness harness(
      [] {
        shell::Builder builder;
        builder.manage<awr::ApplicationWindowRuntime>(builder_bootstrap);
        return builder;
      }(),
      {});
  struct Case {
    const char* label;
    const char* error;
  };
  const Case cases[] = {
      {"settings", "WebView window 'settings' is missing from ApplicationWindowCatalog"},
      {"<ocr-highlight>", "ApplicationWindowCatalog entry '<ocr-highlight>' is not a WebView"},
  };
  for (const auto& c : cases) {
    auto built = awr::build_application_window(*harness.app, c.label, {});
    ASSERT_FALSE(built) << c.label;
    EXPECT_EQ(built.error(), c.error);
    EXPECT_FALSE(harness.app->window(c.label)) << "nothing left behind";
  }
}

TEST(ApplicationWindowBuilder, TheBuiltWindowIsVisibleInTheRuntimeSnapshotThroughTheRouter) {
  WindowHarness harness;
  auto snapshot = harness.shell.call("get_application_window_runtime_snapshot");
  ASSERT_EQ(snapshot["ok"], true) << snapshot;
  const core::Json entries = snapshot.at("value");
  ASSERT_EQ(entries.size(), 7u);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < entries.size(); ++i)
    ids.push_back(entries.at(i).at("id").get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"main", "translation", "capsule", "ocr",
                                           "region_translation_toolbar", "ocr_highlight",
                                           "screenshot_overlay"}));
  EXPECT_EQ(entries[0]["state"], "visible");
  EXPECT_EQ(entries[0]["generation"], 1);
  auto defaults = harness.shell.call("get_window_defaults");
  EXPECT_EQ(
      nlohmann::json::parse(defaults["value"].dump()),
      nlohmann::json::parse(
          R"({"main":{"width":1024,"height":800},"translation":{"width":400,"height":600}})"));
}

TEST(ApplicationWindowBuilder, SaveWindowStateRunsTheSaveEachTimeAndPassesItsError) {
  int saves = 0;
  WindowHarness harness;
  harness.shell.app->manage<velquist_lib::commands::window::WindowStateSaver>(
      velquist_lib::commands::window::WindowStateSaver{[&saves](shell::App&) -> core::Status {
        if (++saves == 3) return core::fail(std::string("write .window-state.json: disk full"));
        return {};
      }});
  EXPECT_EQ(harness.shell.call("save_window_state")["value"], nullptr);
  EXPECT_EQ(harness.shell.call("save_window_state")["value"], nullptr);
  auto failed = harness.shell.call("save_window_state");
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["value"], "write .window-state.json: disk full");
  EXPECT_EQ(saves, 3);
}

}  // namespace
