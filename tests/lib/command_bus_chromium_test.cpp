// One bus message between two real pages: headless Chromium through the
// webview stand-in, the shell and the router.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/command_bus/command_bus.h"
#include "src/core/uuid.h"
#include "src/lib/invoke_handler.h"
#include "src/plugins/local_command_server/local_command_catalog.h"
#include "src/shell/asset_source.h"
#include "src/shell/builder.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {
namespace {

using core::Json;

constexpr std::chrono::milliseconds browser_limit{90000};

// Listens to the bus, then says so; spends each proof it receives twice.
constexpr std::string_view receiving_page = R"(<!doctype html>
<html><body><script>
(async () => {
  const shell = window.__VELQUIST_INTERNALS__;
  try {
    await shell.listen('command-bus', async (event) => {
      const message = event.payload;
      const spend = () => shell.invoke('command_bus_consume_sender_proof',
          { sender: message.sender, senderProof: message.senderProof, requestId: message.requestId });
      const first = await spend();
      const second = await spend();
      await shell.invoke('report', { who: 'translation', seen: { message, first, second } });
    });
    await shell.invoke('ready');
  } catch (error) {
    await shell.invoke('report', { who: 'translation', seen: { error: String(error) } });
  }
})();
</script></body></html>)";

// Sends one message to "translation", then tries a target that does not exist.
constexpr std::string_view sending_page = R"(<!doctype html>
<html><body><script>
(async () => {
  const shell = window.__VELQUIST_INTERNALS__;
  const seen = {};
  try {
    seen.emitted = await shell.invoke('command_bus_emit', {
      target: 'translation', id: 'translation.show', args: { text: 'hello', nested: { b: 1, a: 2 } },
      requestId: 'req-1', operationId: 'op-from-page', issuedAtUnixMs: Date.now() });
    try {
      await shell.invoke('command_bus_emit', { target: 'nowhere', id: 'x', args: null });
    } catch (error) { seen.refused = error; }
  } catch (error) {
    seen.error = String(error);
  }
  await shell.invoke('report', { who: 'main', seen });
})();
</script></body></html>)";

// The OCR window's page, once its host was released: it can neither send nor
// be sent to.
constexpr std::string_view released_page = R"(<!doctype html>
<html><body><script>
(async () => {
  const shell = window.__VELQUIST_INTERNALS__;
  const seen = {};
  try {
    await shell.invoke('command_bus_emit', { target: 'main', id: 'x', args: null });
  } catch (error) { seen.emit = error; }
  try {
    await shell.invoke('command_bus_consume_sender_proof', { sender: 'main', senderProof: 'p' });
  } catch (error) { seen.consume = error; }
  await shell.invoke('report', { who: 'ocr', seen });
})();
</script></body></html>)";

// Sends to the released OCR window, then to every window.
constexpr std::string_view sending_to_released_page = R"(<!doctype html>
<html><body><script>
(async () => {
  const shell = window.__VELQUIST_INTERNALS__;
  const seen = {};
  try {
    await shell.invoke('command_bus_emit', { target: 'ocr', id: 'ocr.show', args: null });
  } catch (error) { seen.refused = error; }
  try {
    seen.broadcast = await shell.invoke('command_bus_emit', { target: 'broadcast', id: 'b', args: null });
  } catch (error) { seen.broadcast = String(error); }
  await shell.invoke('report', { who: 'main', seen });
})();
</script></body></html>)";

// What the pages told: each page's report, and whether the receiver listens.
struct PageReports {
  std::map<std::string, Json> reports;
  bool receiver_ready = false;
};

// The shell with the bus, its window runtime and the pages by path; the
// pages report through `seen`.
core::Result<std::shared_ptr<shell::App>> build_bus_app(
    const RouterTempFolder& folder,
    std::initializer_list<std::pair<const char*, std::string_view>> pages, PageReports& seen) {
  auto assets = std::make_shared<shell::MemoryAssetSource>();
  for (const auto& [path, page] : pages) assets->add(path, "text/html", std::string(page));
  platform::WebviewEnvironmentOptions options;
  options.user_data_folder = folder.root() / "profile";
  options.creation_timeout = browser_limit;
  options.operation_timeout = browser_limit;

  shell::Builder builder;
  builder.info(shell::AppInfo{"Router Test", "0.1.0", "com.example.router"})
      .admission(shell::test::admit_all_except())
      .asset_source(assets)
      .webview_environment(std::move(options), platform::create_webview_environment);
  builder.manage<commands::command_bus::CommandBusAuthState>();
  builder.manage<plugins::local_command_server::LocalCommandCatalogState>();
  builder.manage<application_window_runtime::ApplicationWindowRuntime>(std::string_view{});
  builder.invoke_handler([&seen](shell::Invoke& call) {
    if (call.command == "ready") {
      seen.receiver_ready = true;
      call.responder.resolve(nullptr);
      return true;
    }
    if (call.command == "report") {
      seen.reports[call.arguments()->at("who").get<std::string>()] = call.arguments()->at("seen");
      call.responder.resolve(nullptr);
      return true;
    }
    return invoke_handler(call);
  });
  return builder.build();
}

TEST(CommandBusChromium, AMessageReachesTheOtherPageWhichSpendsItsProofOnce) {
  RouterTempFolder folder;
  PageReports seen;
  auto built = build_bus_app(
      folder, {{"/translation.html", receiving_page}, {"/main.html", sending_page}}, seen);
  ASSERT_TRUE(built) << built.error();
  shell::App& app = **built;
  auto& reports = seen.reports;
  const bool& receiver_ready = seen.receiver_ready;

  ASSERT_TRUE(
      app.create_window(shell::WindowOptions{"translation", "Translation", {}, {600, 400}, true}));
  auto receiver = app.create_webview(
      "translation", shell::WebviewConfig{"translation", "/translation.html", {}, {}});
  ASSERT_TRUE(receiver) << receiver.error();
  ASSERT_TRUE(app.run_until([&] { return receiver_ready || reports.contains("translation"); },
                            browser_limit))
      << "the receiving page never listened";

  ASSERT_TRUE(app.create_window(shell::WindowOptions{"main", "Main", {}, {800, 600}, true}));
  auto sender = app.create_webview("main", shell::WebviewConfig{"main", "/main.html", {}, {}});
  ASSERT_TRUE(sender) << sender.error();
  ASSERT_TRUE(app.run_until([&] { return reports.size() == 2; }, browser_limit))
      << "reports: " << reports.size();

  const Json& main = reports["main"];
  EXPECT_FALSE(main.contains("error")) << main;
  EXPECT_EQ(main["emitted"], nullptr);
  EXPECT_EQ(main["refused"], "command bus target window not found: nowhere");

  const Json& translation = reports["translation"];
  ASSERT_FALSE(translation.contains("error")) << translation;
  const Json& message = translation["message"];
  EXPECT_EQ(message["id"], "translation.show");
  EXPECT_EQ(message["operationId"], "op-from-page");
  EXPECT_EQ(message["args"], Json::parse(R"({"nested":{"a":2,"b":1},"text":"hello"})"));
  EXPECT_EQ(message["sender"], "main");
  EXPECT_EQ(message["senderHost"], "main");
  EXPECT_EQ(message["target"], "translation");
  EXPECT_EQ(message["requestId"], "req-1");
  EXPECT_FALSE(message.contains("completionAck"));
  auto proof = core::Uuid::parse(message["senderProof"].get<std::string>());
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->version(), 4);
  EXPECT_EQ(translation["first"], true);
  EXPECT_EQ(translation["second"], false);
  EXPECT_TRUE(
      app.state<commands::command_bus::CommandBusAuthState>().sender_proofs.lock()->empty());
}

TEST(CommandBusChromium, AReleasedOcrHostIsOffTheBus) {
  RouterTempFolder folder;
  PageReports seen;
  auto built = build_bus_app(folder,
                             {{"/ocr.html", released_page},
                              {"/translation.html", receiving_page},
                              {"/main.html", sending_to_released_page}},
                             seen);
  ASSERT_TRUE(built) << built.error();
  shell::App& app = **built;
  auto& reports = seen.reports;
  const bool& receiver_ready = seen.receiver_ready;
  // The OCR window's host was released, as the OCR window does when its host
  // is rebuilt or was never ready.
  application_window_runtime::release_window_host_binding(
      app.state<application_window_runtime::ApplicationWindowRuntime>(),
      application_window_runtime::WindowKind::ocr);

  ASSERT_TRUE(
      app.create_window(shell::WindowOptions{"translation", "Translation", {}, {600, 400}, true}));
  auto receiver = app.create_webview(
      "translation", shell::WebviewConfig{"translation", "/translation.html", {}, {}});
  ASSERT_TRUE(receiver) << receiver.error();
  ASSERT_TRUE(app.create_window(shell::WindowOptions{"ocr", "OCR", {}, {600, 400}, true}));
  auto ocr = app.create_webview("ocr", shell::WebviewConfig{"ocr", "/ocr.html", {}, {}});
  ASSERT_TRUE(ocr) << ocr.error();
  ASSERT_TRUE(
      app.run_until([&] { return receiver_ready && reports.contains("ocr"); }, browser_limit))
      << "the pages never started";

  ASSERT_TRUE(app.create_window(shell::WindowOptions{"main", "Main", {}, {800, 600}, true}));
  auto sender = app.create_webview("main", shell::WebviewConfig{"main", "/main.html", {}, {}});
  ASSERT_TRUE(sender) << sender.error();
  ASSERT_TRUE(app.run_until(
      [&] { return reports.contains("main") && reports.contains("translation"); }, browser_limit))
      << "reports: " << reports.size();

  const std::string no_host = "logical window 'ocr' has no active WebView host";
  EXPECT_EQ(reports["ocr"]["emit"], no_host) << reports["ocr"];
  EXPECT_EQ(reports["ocr"]["consume"], no_host) << reports["ocr"];
  EXPECT_EQ(reports["main"]["refused"], no_host) << reports["main"];
  // The broadcast leaves the released window out and reaches the others.
  EXPECT_EQ(reports["main"]["broadcast"], nullptr) << reports["main"];
  EXPECT_EQ(reports["translation"]["message"]["id"], "b") << reports["translation"];
}

}  // namespace
}  // namespace velquist_lib::testing
