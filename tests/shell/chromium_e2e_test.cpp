// The shell on the real webview stand-in: headless Chromium over its DevTools
// pipe, pages served from an in-memory asset source.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "src/shell/asset_source.h"
#include "src/shell/builder.h"
#include "src/shell/channel.h"
#include "src/shell/ipc_protocol.h"
#include "tests/shell/harness.h"
#include "tests/support/test_files.h"

namespace shell::test {
namespace {

constexpr std::chrono::milliseconds browser_limit{90000};

class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("shell-e2e-") {}
};

// The page calls an application command and a "plugin:" command, listens for
// an event, opens a channel, and reports what it received.
constexpr std::string_view test_page = R"(<!doctype html>
<html><body><script>
(async () => {
  const shell = window.__VELQUIST_INTERNALS__;
  const seen = { metadata: shell.metadata, channel: [] };
  try {
    seen.app = await shell.invoke('greet', { name: 'page' });
    seen.plugin = await shell.invoke('plugin:app|name');
    try { await shell.invoke('nope'); } catch (error) { seen.unknown = error; }
    const event = new Promise((resolve) => {
      shell.listen('native-ping', (e) => resolve(e.payload)).then(() => shell.invoke('send_event'));
    });
    seen.event = await event;
    const done = new Promise((resolve) => {
      const channel = new shell.Channel((message) => {
        seen.channel.push(message);
        if (seen.channel.length === 3) resolve();
      });
      shell.invoke('plugin:stream|count', { onEvent: channel, total: 3 }).then((n) => { seen.counted = n; });
    });
    await done;
    seen.bytes = await shell.invoke('plugin:stream|bytes', new Uint8Array([1, 2, 3, 250]));
    // A bytes answer arrives as an ArrayBuffer, an empty one as an empty buffer.
    const back = await shell.invoke('plugin:stream|bytes_back', new Uint8Array([0, 1, 128, 255, 10]));
    const none = await shell.invoke('plugin:stream|bytes_back', new Uint8Array([]));
    seen.bytesBack = { buffer: back instanceof ArrayBuffer, values: Array.from(new Uint8Array(back)), emptyLength: none.byteLength };
    // Large calls and answers, text and bytes, whichever road the port takes them by
    // (the stand-in's opens once the page has loaded and is idle).
    if (document.readyState !== 'complete') await new Promise((resolve) => addEventListener('load', resolve, { once: true }));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const many = new Uint8Array(300000);
    for (let i = 0; i < many.length; i++) many[i] = (i * 7) & 255;
    const manyBack = await shell.invoke('plugin:stream|bytes_back', many.subarray(1000));
    const manyView = new Uint8Array(manyBack);
    let same = manyBack instanceof ArrayBuffer && manyView.length === many.length - 1000;
    for (let i = 0; same && i < manyView.length; i++) same = manyView[i] === many[i + 1000];
    seen.largeBytes = { length: manyView.length, same };
    seen.largeBytesIn = (await shell.invoke('plugin:stream|bytes', many)).length;
    const text = '\u00e9'.repeat(100000) + '\ud83d\ude00 end';
    seen.largeEcho = (await shell.invoke('echo', { value: text })) === text;
    seen.largeAnswer = (await shell.invoke('huge', { size: 500000 })).length;
    // Messages that overtake each other are handed on in order; stray answers are ignored.
    seen.reordered = await new Promise((resolve) => {
      const got = [];
      const channel = new shell.Channel((message) => {
        got.push(message);
        if (got.length === 2) resolve(got);
      });
      shell.invoke('reorder', { channel });
    });
  } catch (error) {
    seen.error = String(error);
  }
  await shell.invoke('report', { seen });
})();
</script></body></html>)";

Service stream_service() {
  Service service("stream");
  service.command("count", CommandMode::async, [](Invoke call) {
    auto channel = Channel::from_argument(call, "onEvent");
    if (!channel) return call.responder.reject(channel.error());
    const int total = call.arguments()->value("total", 0);
    for (int i = 0; i < total; ++i) (void)channel->send(core::Json{{"n", i}});
    call.responder.resolve(total);
  });
  service.command("bytes", CommandMode::sync, [](Invoke call) {
    const RawBytes* bytes = call.bytes();
    core::Json values = core::Json::array();
    if (bytes) {
      for (unsigned char c : bytes->bytes) values.push_back(static_cast<int>(c));
    }
    call.responder.resolve(values);
  });
  service.command("bytes_back", CommandMode::async, [](Invoke call) {
    const RawBytes* bytes = call.bytes();
    call.responder.resolve_bytes(bytes ? bytes->bytes : std::string());
  });
  return service;
}

struct Browser {
  TempFolder folder;
  std::optional<core::Json> report;
  std::shared_ptr<App> app;

  explicit Browser(std::string page) {
    auto assets = std::make_shared<MemoryAssetSource>();
    assets->add("/index.html", "text/html", std::move(page));
    platform::WebviewEnvironmentOptions options;
    options.user_data_folder = folder.path() / "profile";
    options.creation_timeout = browser_limit;
    options.operation_timeout = browser_limit;
    Builder builder;
    builder.info(AppInfo{"Shell Test", "1.2.3", "com.example.shell"})
        .admission(admit_all_except())
        .asset_source(assets)
        .service(stream_service())
        .webview_environment(std::move(options), platform::create_webview_environment)
        .invoke_handler([this](Invoke& call) {
          if (call.command == "greet") {
            call.responder.resolve("hello " + call.arguments()->value("name", std::string()));
          } else if (call.command == "send_event") {
            if (auto sent =
                    call.app->emit_to(call.webview_label, "native-ping", {{"from", "native"}});
                !sent) {
              call.responder.reject(sent.error());
            } else {
              call.responder.resolve(nullptr);
            }
          } else if (call.command == "reorder") {
            auto channel = Channel::from_argument(call, "channel");
            auto port = call.app->webview_port(call.webview_label);
            if (!channel || !port) return false;
            (void)port->post_message(encode_channel_message(channel->id(), 1, "second"));
            (void)port->post_message(encode_answer(987654, Answer{true, "stray"}));
            (void)port->post_message("not json");
            (void)port->post_message(encode_channel_message(channel->id(), 0, "first"));
            call.responder.resolve(nullptr);
          } else if (call.command == "huge") {
            const core::Json* arguments = call.arguments();
            const auto size = arguments ? arguments->value("size", std::size_t{0}) : 0;
            call.responder.resolve_json_text("\"" + std::string(size, 'h') + "\"");
          } else if (call.command == "echo") {
            call.responder.resolve(call.arguments()->value("value", core::Json()));
          } else if (call.command == "report") {
            report = call.arguments()->at("seen");
            call.responder.resolve(nullptr);
          } else {
            return false;
          }
          return true;
        });
    auto built = builder.build();
    if (!built) {
      ADD_FAILURE() << built.error();
      return;
    }
    app = *built;
  }
};

TEST(ChromiumEndToEnd, APageCallsCommandsReceivesAnEventAndAChannel) {
  Browser browser{std::string(test_page)};
  ASSERT_TRUE(browser.app);
  App& app = *browser.app;
  ASSERT_TRUE(app.create_window(WindowOptions{"main", "Main", {}, {800, 600}, true}));
  auto created = app.create_webview("main", WebviewConfig{"main", "/index.html", {}, {}});
  ASSERT_TRUE(created) << created.error();

  ASSERT_TRUE(app.run_until([&] { return browser.report.has_value(); }, browser_limit))
      << "no report";
  const core::Json& seen = *browser.report;
  EXPECT_FALSE(seen.contains("error")) << seen;
  EXPECT_EQ(seen["app"], "hello page");
  EXPECT_EQ(seen["plugin"], "Shell Test");
  EXPECT_EQ(seen["unknown"], "Command nope not found");
  EXPECT_EQ(seen["event"]["from"], "native");
  EXPECT_EQ(seen["channel"], core::Json::parse(R"([{"n":0},{"n":1},{"n":2}])"));
  EXPECT_EQ(seen["bytes"], core::Json::parse("[1,2,3,250]"));
  EXPECT_EQ(seen["bytesBack"]["buffer"], true);
  EXPECT_EQ(seen["bytesBack"]["values"], core::Json::parse("[0,1,128,255,10]"));
  EXPECT_EQ(seen["bytesBack"]["emptyLength"], 0);
  EXPECT_EQ(seen["largeBytes"], core::Json::parse(R"({"length":299000,"same":true})"));
  EXPECT_EQ(seen["largeBytesIn"], 300000);
  EXPECT_EQ(seen["largeEcho"], true);
  EXPECT_EQ(seen["largeAnswer"], 500000);
  EXPECT_EQ(seen["reordered"], core::Json::parse(R"(["first","second"])"));
  EXPECT_EQ(seen["metadata"]["webviewLabel"], "main");
  EXPECT_EQ(seen["metadata"]["windowLabel"], "main");

  auto processes = app.browser_processes();
  ASSERT_TRUE(processes) << processes.error();
  ASSERT_FALSE(processes->empty());
  EXPECT_EQ(processes->front().kind, "browser");
  EXPECT_GT(processes->front().pid, 0u);
  std::cout << "browser pid " << processes->front().pid << "\n";
}

// Calls the native reader would refuse, and calls from embedded frames of the
// application's own origin: each settles once, with a reason.
constexpr std::string_view unanswerable_page = R"(<!doctype html>
<html><body><script>
(async () => {
  const shell = window.__VELQUIST_INTERNALS__;
  const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
  const nested = (levels) => {
    let value = 1;
    for (let i = 0; i < levels; i += 1) value = [value];
    return value;
  };
  const seen = {};
  seen.surrogate = await settle(shell.invoke('echo', { value: 'a\ud800b' }));
  seen.lowSurrogate = await settle(shell.invoke('echo', { value: '\udc00' }));
  seen.pair = await settle(shell.invoke('echo', { value: '\ud83d\ude00 \\ud800' }));
  // The call and its arguments object are two levels; 126 arrays make 128.
  seen.deepest = await settle(shell.invoke('echo', { value: nested(126) }).then((value) => JSON.stringify(value).length));
  seen.tooDeep = await settle(shell.invoke('echo', { value: nested(127) }));
  seen.bracketsInText = await settle(shell.invoke('echo', { value: '['.repeat(500) }).then((value) => value.length));
  // Wide values, and values written otherwise than they are made (a toJSON, a
  // class's instance), nest as deep as their text does.
  const wide = (levels) => [...Array.from({ length: 200 }, () => ({ a: [1] })), nested(levels)];
  seen.deepestAmongWide = await settle(shell.invoke('echo', { value: wide(125) }).then((value) => value.length));
  seen.tooDeepAmongWide = await settle(shell.invoke('echo', { value: wide(126) }));
  seen.deepestByToJSON = await settle(shell.invoke('echo', { value: { toJSON: () => nested(126) } }).then((value) => JSON.stringify(value).length));
  seen.tooDeepByToJSON = await settle(shell.invoke('echo', { value: { toJSON: () => nested(127) } }));
  seen.tooDeepInInstance = await settle(shell.invoke('echo', { value: new (class { constructor() { this.v = nested(126); } })() }));

  const fromFrame = (frame) => new Promise((resolve) => {
    addEventListener('message', function onMessage(event) {
      if (event.source !== frame.contentWindow) return;
      removeEventListener('message', onMessage);
      resolve(event.data);
    });
  });
  const call = `
    const shell = window.__VELQUIST_INTERNALS__;
    if (!shell) parent.postMessage({ ok: false, error: 'no bridge' }, '*');
    else shell.invoke('echo', { value: 'frame' }).then(
      (value) => parent.postMessage({ ok: true, value }, '*'),
      (error) => parent.postMessage({ ok: false, error: String(error) }, '*'));`;
  const srcdoc = document.createElement('iframe');
  srcdoc.srcdoc = '<script>' + call + '</' + 'script>';
  const srcdocAnswer = fromFrame(srcdoc);
  document.body.append(srcdoc);
  seen.srcdoc = await srcdocAnswer;

  const blank = document.createElement('iframe');
  blank.src = 'about:blank';
  const loaded = new Promise((resolve) => blank.addEventListener('load', resolve, { once: true }));
  document.body.append(blank);
  await loaded;
  const blankAnswer = fromFrame(blank);
  blank.contentWindow.eval(call);
  seen.blank = await blankAnswer;

  // An answer over the size bound fails by its id; the browser and the page live on.
  seen.huge = await settle(shell.invoke('huge', { size: 200000000 }));
  if (!seen.huge.ok) seen.huge.error = seen.huge.error.replace(/of \d+ bytes/, 'of N bytes');

  // The top document is still answered after its frames called with the same ids.
  seen.after = await settle(shell.invoke('echo', { value: 'top' }));
  await shell.invoke('report', { seen });
})();
</script></body></html>)";

TEST(ChromiumEndToEnd, EveryCallIsAnsweredOnceEvenWhenItCannotBeSentOrComesFromAFrame) {
  Browser browser{std::string(unanswerable_page)};
  ASSERT_TRUE(browser.app);
  App& app = *browser.app;
  ASSERT_TRUE(app.create_window(WindowOptions{"main", "Main", {}, {800, 600}, true}));
  ASSERT_TRUE(app.create_webview("main", WebviewConfig{"main", "/index.html", {}, {}}));
  ASSERT_TRUE(app.run_until([&] { return browser.report.has_value(); }, browser_limit))
      << "a call was never answered";
  const core::Json& seen = *browser.report;
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"surrogate",
       R"({"ok":false,"error":"Command echo not sent: its arguments hold text with an unpaired surrogate"})"},
      {"lowSurrogate",
       R"({"ok":false,"error":"Command echo not sent: its arguments hold text with an unpaired surrogate"})"},
      {"pair", R"({"ok":true,"value":"\ud83d\ude00 \\ud800"})"},
      {"deepest", R"({"ok":true,"value":253})"},
      {"tooDeep",
       R"({"ok":false,"error":"Command echo not sent: its arguments nest more than 127 levels deep"})"},
      {"bracketsInText", R"({"ok":true,"value":500})"},
      {"deepestAmongWide", R"({"ok":true,"value":201})"},
      {"tooDeepAmongWide",
       R"({"ok":false,"error":"Command echo not sent: its arguments nest more than 127 levels deep"})"},
      {"deepestByToJSON", R"({"ok":true,"value":253})"},
      {"tooDeepByToJSON",
       R"({"ok":false,"error":"Command echo not sent: its arguments nest more than 127 levels deep"})"},
      {"tooDeepInInstance",
       R"({"ok":false,"error":"Command echo not sent: its arguments nest more than 127 levels deep"})"},
      {"srcdoc", R"({"ok":false,"error":"Command echo not allowed by ACL"})"},
      {"blank", R"({"ok":false,"error":"Command echo not allowed by ACL"})"},
      {"huge",
       R"({"ok":false,"error":"the answer of N bytes is over the limit of 33554432 bytes"})"},
      {"after", R"({"ok":true,"value":"top"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seen.value(c.name, core::Json()), core::parse_json(c.expected).value()) << c.name;
  }
}

TEST(ChromiumEndToEnd, AKilledBrowserIsReportedNotWaitedOn) {
  Browser browser{"<!doctype html><p>idle</p>"};
  ASSERT_TRUE(browser.app);
  App& app = *browser.app;
  ASSERT_TRUE(app.create_window(WindowOptions{"main", "Main", {}, {800, 600}, true}));
  ASSERT_TRUE(app.create_webview("main", WebviewConfig{"main", "/index.html", {}, {}}));
  auto processes = app.browser_processes();
  ASSERT_TRUE(processes && !processes->empty());
  const std::string kill = "kill -KILL " + std::to_string(processes->front().pid);
  ASSERT_EQ(std::system(kill.c_str()), 0);

  std::optional<platform::WebviewFailure> failure;
  bool exited = false;
  // run() ends once the failure has been seen; a hang fails at ctest's limit.
  const int code = app.run([&](App& running, RunEvent& event) {
    if (event.kind == RunEventKind::webview_failed && !failure) {
      failure = event.failure;
      running.exit(9);
    }
    if (event.kind == RunEventKind::exit) exited = true;
  });
  EXPECT_EQ(code, 9);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, platform::WebviewFailureKind::browser_process_crashed);
  EXPECT_TRUE(exited);
  // Calls to the dead page fail instead of waiting.
  EXPECT_FALSE(app.navigate("main", "/index.html"));
}

}  // namespace
}  // namespace shell::test
