// The program's own page scheme (the embedded asset table and its policy)
// through the WebView2 backend and the runtime double: the main page's
// documents and scripts, and the scheme's answers to an unknown asset and a
// malformed path, as the page itself receives them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "src/application_context/application_context.h"
#include "src/core/json.h"
#include "src/platform/webview.h"
#include "src/platform/windows/webview_capture.h"
#include "tests/support/test_files.h"

namespace velquist_lib::embedded_assets {
extern const EmbeddedAssetTableData renderer_embedded_assets;
}

namespace {

using namespace std::chrono_literals;

TEST(WebviewDoubleMainPage, TheMainPageAndTheSchemesAnswersReachThePage) {
  if (std::getenv("VELQUIST_WEBVIEW_DOUBLE_PORT") == nullptr) {
    GTEST_SKIP() << "no runtime double (scripts/test-windows starts one)";
  }
  const auto context = velquist_lib::application_context::build_generated_context(
      velquist_lib::embedded_assets::renderer_embedded_assets);
  const auto scheme = context.asset_source;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> heard;
  auto hear = [&](std::string line) {
    std::lock_guard lock(mutex);
    heard.push_back(std::move(line));
    changed.notify_all();
  };
  auto wait_for = [&](const std::string& line) {
    std::unique_lock lock(mutex);
    return changed.wait_for(
        lock, 60s, [&] { return std::find(heard.begin(), heard.end(), line) != heard.end(); });
  };

  // A profile of its own: none of an earlier run is read back.
  const test_support::TempFolder profile("velquist-webview-double-main-");
  platform::WebviewEnvironmentOptions environment_options;
  environment_options.user_data_folder = profile.root();
  auto environment = platform::create_webview_environment(std::move(environment_options));
  ASSERT_TRUE(environment) << environment.error();

  const std::string origin(platform::application_origin);
  platform::WebviewOptions options;
  options.label = "main";
  options.url = origin + "/";
  options.bounds = platform::WebviewBounds{0, 0, 960, 640};
  options.on_page_request = [scheme](const platform::PageRequest& request) {
    return scheme->respond(request);
  };
  options.on_message = [&](const platform::PageMessage& message) {
    if (message.text.starts_with("status ")) hear(message.text);
  };
  options.on_page_load = [&](const std::string& url) { hear("load " + url); };
  auto page = (*environment)->create_webview(std::move(options));
  ASSERT_TRUE(page) << page.error();
  ASSERT_TRUE(wait_for("load " + origin + "/"));

  // An unknown asset, a path whose escapes are malformed and a route with a
  // query and a fragment: each is answered with the shell page (no miss while
  // the table holds it), typed by the path's extension, and the page receives
  // that answer, status, type and body, through the runtime.
  struct Case {
    std::string path;
    int status;
    std::string content_type;
  };
  const Case cases[] = {
      {"/no-such-asset.js", 200, "text/javascript"},
      {"/assets/no-such-sheet.css", 200, "text/css"},
      {"/%E0%A4%A", 200, "text/html"},
      {"/translation?from=test#part", 200, "text/html"},
  };
  for (const Case& c : cases) {
    const auto expected = scheme->respond({"GET", origin + c.path, {}, {}});
    ASSERT_EQ(expected.status, c.status) << c.path;
    ASSERT_TRUE(expected.body.starts_with("<!doctype html>")) << c.path;
    (*page)->evaluate_script(
        "fetch(" + core::Json(c.path).dump() +
            ").then(async (r) => window.__VELQUIST_IPC_POST__('status ' + r.status + ' ' + "
            "r.headers.get('content-type') + ' ' + (await r.text()).slice(0, 15) + ' ' + " +
            core::Json(c.path).dump() + "))",
        {});
    EXPECT_TRUE(wait_for("status " + std::to_string(c.status) + " " + c.content_type +
                         " <!doctype html> " + c.path))
        << c.path;
  }

  auto png = platform::windows::capture_webview_png(**page);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  if (const char* keep = std::getenv("VELQUIST_WEBVIEW_MAIN_PNG")) {
    std::ofstream(keep, std::ios::binary) << *png;
  }
  (void)(*environment)->close();
}

}  // namespace
