#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/standin/cdp_base64.h"
#include "src/platform/standin/chromium_process.h"
#include "src/platform/standin/desktop/png_decoder.h"
#include "src/platform/standin/loopback_http_server.h"
#include "src/platform/standin/webview_pages.h"
#include "src/platform/webview.h"
#include "src/platform/webview_background.h"
#include "tests/platform/webview_test_support.h"

namespace {

using platform::PageMessage;
using platform::WebviewFailure;
using platform::WebviewFailureKind;
using webview_test::app_url;
using webview_test::Inbox;

struct Browser {
  webview_test::TempFolder folder;
  Inbox<PageMessage> messages;
  Inbox<WebviewFailure> failures;
  std::shared_ptr<platform::WebviewEnvironment> environment;

  Browser() {
    platform::WebviewEnvironmentOptions options;
    options.user_data_folder = folder.path() / "profile";
    options.on_failure = [this](const WebviewFailure& failure) { failures.push(failure); };
    options.operation_timeout = webview_test::browser_step_limit_ms;
    options.creation_timeout = webview_test::browser_step_limit_ms;
    auto created = platform::create_webview_environment(std::move(options));
    if (!created) ADD_FAILURE() << created.error();
    environment = created.value_or(nullptr);
  }

  ~Browser() {
    if (environment) (void)environment->close();
  }

  std::shared_ptr<platform::Webview> open(std::string label, std::string url,
                                          std::map<std::string, std::string> pages,
                                          std::vector<std::string> scripts = {}) {
    platform::WebviewOptions options;
    options.label = std::move(label);
    options.url = std::move(url);
    options.initialization_scripts = std::move(scripts);
    options.on_page_request = webview_test::serve_pages(std::move(pages));
    options.on_message = [this](const PageMessage& message) { messages.push(message); };
    auto created = environment->create_webview(std::move(options));
    if (!created) ADD_FAILURE() << created.error();
    return created.value_or(nullptr);
  }

  std::optional<PageMessage> message_with(std::string text) {
    return messages.wait_for([&](const PageMessage& message) { return message.text == text; });
  }

  std::uint32_t browser_pid() {
    auto processes = environment->process_ids();
    if (!processes || processes->empty()) return 0;
    return processes->front().pid;
  }
};

void kill_process(std::uint32_t pid) {
  const std::string command = "kill -KILL " + std::to_string(pid);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A listed process may have ended on its own before the signal (Chromium retires spare renderers):
// that is not a failure, as long as one of them was killed.
bool kill_if_running(std::uint32_t pid) {
  const std::string command = "kill -KILL " + std::to_string(pid) + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

std::string evaluate(platform::Webview& webview, std::string script) {
  Inbox<core::Result<std::string>> results;
  webview.evaluate_script(
      script, [&](core::Result<std::string> result) { results.push(std::move(result)); });
  auto result = results.wait_for();
  if (!result) return "<no answer>";
  return result->has_value() ? **result : "<error> " + result->error();
}

const std::string post_page = R"(<!doctype html><script>
  window.__VELQUIST_IPC_RECEIVE__ = (text) => __VELQUIST_IPC_POST__("echo:" + text);
  __VELQUIST_IPC_POST__("loaded:" + window.__TEST_FROM_INIT__);
</script>)";

TEST(WebviewChromium, PageAndNativeTalkBothWays) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview =
      browser.open("main", app_url("/index.html"), {{"/index.html", post_page}},
                   {"window.__TEST_FROM_INIT__ = 'init-ran'; __VELQUIST_IPC_POST__('from-init');"});
  ASSERT_TRUE(webview);

  auto from_init = browser.message_with("from-init");
  ASSERT_TRUE(from_init) << "an initialisation script could not post";
  EXPECT_EQ(from_init->origin, platform::application_origin);
  EXPECT_EQ(from_init->url, app_url("/index.html"));

  auto loaded = browser.message_with("loaded:init-ran");
  ASSERT_TRUE(loaded) << "the page's message did not arrive, or the init script did not run first";
  EXPECT_EQ(loaded->origin, platform::application_origin);
  EXPECT_EQ(loaded->url, app_url("/index.html"));
  EXPECT_TRUE(loaded->main_frame);

  ASSERT_TRUE(webview->post_message("hello \"quoted\" \u2028 text"));
  auto echo = browser.message_with("echo:hello \"quoted\" \u2028 text");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->origin, platform::application_origin);

  // To the calling document the text goes as written, escapes and all; bytes
  // that are not UTF-8 arrive as U+FFFD.
  struct Case {
    std::string sent;
    std::string arrives;
  };
  // A long text goes in parts, cut between characters of every length (the
  // 13 bytes repeated fall differently on each part's end).
  std::string long_text;
  while (long_text.size() < 5000) long_text += "a\u00e9\"\\\u20ac\U0001F600\n";
  const Case cases[] = {
      {"back\\slash \"q\" \t\n\x01 \u00e9\U0001F600",
       "back\\slash \"q\" \t\n\x01 \u00e9\U0001F600"},
      {"bad \xff byte", "bad \uFFFD byte"},
      {long_text, long_text},
      {"x" + long_text, "x" + long_text},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(webview->post_message_to(loaded->document, c.sent));
    EXPECT_TRUE(browser.message_with("echo:" + c.arrives)) << c.sent;
  }

  EXPECT_EQ(evaluate(*webview, "__VELQUIST_IPC_POST__('from-eval'); ({sum: 1 + 2})"),
            R"({"sum":3})");
  EXPECT_TRUE(browser.message_with("from-eval"));
  EXPECT_EQ(evaluate(*webview, "undefined"), "null");
  EXPECT_EQ(evaluate(*webview, "throw new Error('boom')").rfind("<error> Error: boom", 0), 0u);
}

// Texts the page echoed, in arrival order, up to and with the one wanted;
// only those of the given document.
std::vector<std::string> echoes_until(Browser& browser, const std::string& document,
                                      const std::string& last) {
  std::vector<std::string> echoes;
  while (echoes.empty() || echoes.back() != last) {
    auto message = browser.messages.wait_for([&](const PageMessage& m) {
      return m.document == document && m.text.starts_with("echo:");
    });
    if (!message) break;
    echoes.push_back(message->text);
  }
  return echoes;
}

TEST(WebviewChromium, SeveralTextsGoToTheCallingDocumentInOneMessageAndTheFirstOnesOutliveIt) {
  const std::string page = R"(<!doctype html><script>
    window.__VELQUIST_IPC_RECEIVE__ = (text) => {
      if (text === 'throws') throw new Error('thrown by the page');
      __VELQUIST_IPC_POST__("echo:" + text);
    };
    __VELQUIST_IPC_POST__("loaded:" + location.search);
  </script>)";
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", page}});
  ASSERT_TRUE(webview);
  auto first = browser.message_with("loaded:");
  ASSERT_TRUE(first);

  // In order; a text the page's receive throws on leaves the later ones theirs.
  const std::vector<std::string> leading = {"an \"event\" \u00e9", "throws", "another"};
  ASSERT_TRUE(webview->post_messages_then_to(leading, first->document, "the answer"));
  EXPECT_EQ(
      echoes_until(browser, first->document, "echo:the answer"),
      (std::vector<std::string>{"echo:an \"event\" \u00e9", "echo:another", "echo:the answer"}));

  // The calling document gone: the first texts reach the one there now,
  // the last one (its answer) reaches nobody.
  ASSERT_TRUE(webview->navigate(app_url("/index.html?next")));
  auto next = browser.message_with("loaded:?next");
  ASSERT_TRUE(next);
  ASSERT_NE(next->document, first->document);
  const std::vector<std::string> event = {"for the current one"};
  ASSERT_TRUE(webview->post_messages_then_to(event, first->document, "to the gone one"));
  ASSERT_TRUE(webview->post_message_to(next->document, "marker"));
  const auto echoes = echoes_until(browser, next->document, "echo:marker");
  // The event goes once the browser refused the call, maybe after the
  // marker: wait for it before looking for the answer that must not come.
  if (std::find(echoes.begin(), echoes.end(), "echo:for the current one") == echoes.end()) {
    EXPECT_TRUE(browser.message_with("echo:for the current one"));
  }
  for (const PageMessage& message : browser.messages.take_all()) {
    EXPECT_NE(message.text, "echo:to the gone one");
  }
  for (const std::string& echo : echoes) EXPECT_NE(echo, "echo:to the gone one");
}

TEST(WebviewChromium, InitScriptsRunInEveryLaterDocument) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"),
                              {{"/index.html", post_page}, {"/second.html", post_page}},
                              {"window.__TEST_FROM_INIT__ = 'first';"});
  ASSERT_TRUE(webview);
  ASSERT_TRUE(browser.message_with("loaded:first"));
  ASSERT_TRUE(webview->add_initialization_script("window.__TEST_FROM_INIT__ += '+second';"));
  ASSERT_TRUE(webview->navigate(app_url("/second.html")));
  auto second = browser.message_with("loaded:first+second");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->url, app_url("/second.html"));
}

// The browser attaches no stack traces of its own to the page's console
// calls and errors, but the page's own error stacks keep every frame.
TEST(WebviewChromium, APagesErrorsKeepTheirStacks) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  const std::string page = R"(<!doctype html><script>
  function inner() { console.error("logged"); return new Error("made").stack; }
  function outer() { return inner(); }
  window.__VELQUIST_IPC_POST__("stack:" + outer());
</script>)";
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", page}});
  ASSERT_TRUE(webview);
  auto stack = browser.messages.wait_for(
      [](const PageMessage& message) { return message.text.starts_with("stack:"); });
  ASSERT_TRUE(stack);
  EXPECT_NE(stack->text.find("Error: made"), std::string::npos) << stack->text;
  EXPECT_NE(stack->text.find("at inner ("), std::string::npos) << stack->text;
  EXPECT_NE(stack->text.find("at outer ("), std::string::npos) << stack->text;
  EXPECT_EQ(
      evaluate(*webview, "(() => { try { null.x; } catch (error) { return error.stack; } })()")
          .find("TypeError"),
      1u);
}

// The navigation handler hears of each new document before its commit; a
// move within the document is no navigation.
TEST(WebviewChromium, NavigationStartsComeBeforeTheirDocumentsAndRedirectsLoadTheTarget) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  Inbox<std::string> events;
  platform::WebviewOptions options;
  options.label = "main";
  options.url = app_url("/index.html");
  options.on_message = [&](const PageMessage& message) { browser.messages.push(message); };
  options.on_navigation_starting = [&](const std::string& url) { events.push("start " + url); };
  options.on_page_load = [&](const std::string& url) { events.push("load " + url); };
  options.on_page_request = [](const platform::PageRequest& request) {
    if (request.url == app_url("/moved.html")) {
      return platform::PageResponse{302, {{"Location", app_url("/second.html")}}, ""};
    }
    return platform::PageResponse{200,
                                  {{"Content-Type", "text/html"}},
                                  "<!doctype html><script>__VELQUIST_IPC_POST__('loaded:' + "
                                  "location.pathname)</script>"};
  };
  auto webview = browser.environment->create_webview(std::move(options));
  ASSERT_TRUE(webview) << webview.error();
  ASSERT_TRUE(browser.message_with("loaded:/index.html"));
  EXPECT_EQ(evaluate(**webview, "location.hash = 'part'; location.hash"), R"("#part")");
  ASSERT_TRUE((*webview)->navigate(app_url("/moved.html")));
  ASSERT_TRUE(browser.message_with("loaded:/second.html"));

  // Each event reaches the port's callback thread before the message the
  // document it brings sends.
  EXPECT_EQ(events.take_all(),
            (std::vector<std::string>{
                "start " + app_url("/index.html"), "load " + app_url("/index.html"),
                "start " + app_url("/moved.html"), "load " + app_url("/second.html")}));
}

TEST(WebviewChromium, PageRequestsReachTheHandlerWithMethodHeadersAndBody) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  Inbox<platform::PageRequest> requests;
  platform::WebviewOptions options;
  options.label = "main";
  options.url = app_url("/index.html");
  options.on_message = [&](const PageMessage& message) { browser.messages.push(message); };
  const std::string binary_body("\x00\x01\xff\xfe bytes", 9);
  options.on_page_request = [&](const platform::PageRequest& request) {
    requests.push(request);
    if (request.url == app_url("/index.html")) {
      return platform::PageResponse{200, {{"Content-Type", "text/html"}}, R"(<!doctype html><script>
        fetch('/api/echo?x=1', {method: 'POST', headers: {'X-Test': 'yes'}, body: new Uint8Array([0, 1, 255, 254, 32, 98, 121, 116, 101])})
          .then(async (r) => __VELQUIST_IPC_POST__(r.status + ':' + r.headers.get('X-Answer') + ':' +
                                                  Array.from(new Uint8Array(await r.arrayBuffer())).join(',')));
      </script>)"};
    }
    return platform::PageResponse{
        201, {{"X-Answer", "fine"}, {"Content-Type", "application/octet-stream"}}, binary_body};
  };
  auto webview = browser.environment->create_webview(std::move(options));
  ASSERT_TRUE(webview) << webview.error();

  auto answer = browser.messages.wait_for();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "201:fine:0,1,255,254,32,98,121,116,101");
  auto page = requests.wait_for([](const platform::PageRequest& r) {
    return r.url.find("/index.html") != std::string::npos;
  });
  ASSERT_TRUE(page);
  EXPECT_EQ(page->method, "GET");
  auto api = requests.wait_for(
      [](const platform::PageRequest& r) { return r.url.find("/api/echo") != std::string::npos; });
  ASSERT_TRUE(api);
  EXPECT_EQ(api->method, "POST");
  EXPECT_EQ(api->url, app_url("/api/echo?x=1"));
  EXPECT_EQ(api->body, binary_body);
  bool saw_header = false;
  for (const auto& [name, value] : api->headers) saw_header |= (name == "X-Test" && value == "yes");
  EXPECT_TRUE(saw_header);
}

// The page asks for two resources at once; each is answered only once the
// other has reached the handler too, which a port serving one request at a
// time never does (its first answer then comes after the wait's cap).
TEST(WebviewChromium, APagesRequestsAreServedSideBySide) {
  // Before the browser, so that they outlive a handler still waiting as it closes.
  std::mutex mutex;
  std::condition_variable arrived;
  std::set<std::string> seen;  // guarded by mutex
  Browser browser;
  ASSERT_TRUE(browser.environment);
  platform::WebviewOptions options;
  options.label = "main";
  options.url = app_url("/index.html");
  options.on_message = [&](const PageMessage& message) { browser.messages.push(message); };
  options.on_page_request = [&](const platform::PageRequest& request) {
    const std::string path = request.url.substr(platform::application_origin.size());
    if (path == "/index.html") {
      return platform::PageResponse{200, {{"Content-Type", "text/html"}}, R"(<!doctype html><script>
        Promise.all([fetch('/a').then((r) => r.text()), fetch('/b').then((r) => r.text())])
          .then(([a, b]) => __VELQUIST_IPC_POST__(a + ',' + b));
      </script>)"};
    }
    if (path != "/a" && path != "/b")
      return platform::PageResponse{404, {{"Content-Type", "text/plain"}}, "missing"};
    std::unique_lock lock(mutex);
    seen.insert(path);
    arrived.notify_all();
    const bool beside =
        arrived.wait_for(lock, webview_test::event_wait_limit, [&] { return seen.size() == 2; });
    return platform::PageResponse{
        200, {{"Content-Type", "text/plain"}}, path.substr(1) + (beside ? " beside" : " alone")};
  };
  auto webview = browser.environment->create_webview(std::move(options));
  ASSERT_TRUE(webview) << webview.error();
  auto answer = browser.messages.wait_for();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "a beside,b beside");
}

TEST(WebviewChromium, MessagesOfSeveralMebibytesArriveWhole) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", R"(<script>
    window.__VELQUIST_IPC_RECEIVE__ = (text) => __VELQUIST_IPC_POST__('length:' + text.length + ':' + text.slice(-3));
    __VELQUIST_IPC_POST__('big:' + 'x'.repeat(4 * 1024 * 1024) + 'end');
  </script>)"}});
  ASSERT_TRUE(webview);
  auto big =
      browser.messages.wait_for([](const PageMessage& m) { return m.text.starts_with("big:"); });
  ASSERT_TRUE(big);
  EXPECT_EQ(big->text.size(), 4u + 4 * 1024 * 1024 + 3);
  EXPECT_TRUE(big->text.ends_with("xend"));
  ASSERT_TRUE(webview->post_message(std::string(2 * 1024 * 1024, 'y') + "\u00e9z"));
  EXPECT_TRUE(browser.message_with("length:" + std::to_string(2 * 1024 * 1024 + 2) + ":y\u00e9z"));
}

// A post whose text holds a lone surrogate, small or large, still arrives:
// the surrogate keeps its own three bytes (no valid UTF-8), for the shell's
// reader to refuse and answer; the posts after it arrive as well.
TEST(WebviewChromium, PostsWithALoneSurrogateArriveWithTheSurrogateKept) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", R"(<script>
    __VELQUIST_IPC_POST__('lone:a\ud800b');
    __VELQUIST_IPC_POST__('trailing:\udc00');
    __VELQUIST_IPC_POST__('big:' + 'x'.repeat(8192) + '\ud83d');
    __VELQUIST_IPC_POST__('pair:\ud83d\ude00');
    __VELQUIST_IPC_POST__('after');
  </script>)"}});
  ASSERT_TRUE(webview);
  struct Case {
    std::string prefix;
    std::string text;
  };
  const Case cases[] = {
      {"lone:",
       "lone:a\xED\xA0\x80"
       "b"},
      {"trailing:", "trailing:\xED\xB0\x80"},
      {"big:", "big:" + std::string(8192, 'x') + "\xED\xA0\xBD"},
      {"pair:", "pair:\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    auto got = browser.messages.wait_for(
        [&](const PageMessage& m) { return m.text.starts_with(c.prefix); });
    ASSERT_TRUE(got) << c.prefix;
    EXPECT_EQ(got->text, c.text) << c.prefix;
  }
  EXPECT_TRUE(browser.message_with("after"));
}

TEST(WebviewChromium, MessageCallbackMayCallBlockingMethods) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  std::shared_ptr<platform::Webview> webview;
  std::mutex webview_mutex;
  Inbox<core::Status> navigations;
  platform::WebviewOptions options;
  options.label = "main";
  options.url = app_url("/first.html");
  options.on_page_request = webview_test::serve_pages(
      {{"/first.html", "<script>__VELQUIST_IPC_POST__('first')</script>"},
       {"/second.html", "<script>__VELQUIST_IPC_POST__('second')</script>"}});
  options.on_message = [&](const PageMessage& message) {
    browser.messages.push(message);
    if (message.text != "first") return;
    std::lock_guard lock(webview_mutex);
    // Blocks until the browser has taken the navigation, which needs the page request answered.
    navigations.push(webview->navigate(app_url("/second.html")));
  };
  {
    std::lock_guard lock(webview_mutex);
    auto created = browser.environment->create_webview(std::move(options));
    ASSERT_TRUE(created) << created.error();
    webview = *created;
  }
  auto navigated = navigations.wait_for();
  ASSERT_TRUE(navigated);
  EXPECT_TRUE(*navigated) << navigated->error();
  auto second = browser.message_with("second");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->url, app_url("/second.html"));
}

TEST(WebviewChromium, HiddenWebviewsRunAndTakeTheirBoundsWhenShown) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  platform::WebviewOptions options;
  options.label = "toolbar";
  options.url = app_url("/index.html");
  options.visible = false;
  options.bounds = platform::WebviewBounds{10, 20, 500, 400};
  options.on_page_request = webview_test::serve_pages({{"/index.html", R"(<script>
    const report = () => __VELQUIST_IPC_POST__(document.visibilityState + ':' + outerWidth + 'x' + outerHeight);
    addEventListener('visibilitychange', report);
    addEventListener('resize', report);
    report();
  </script>)"}});
  options.on_message = [&](const PageMessage& message) { browser.messages.push(message); };
  auto webview = browser.environment->create_webview(std::move(options));
  ASSERT_TRUE(webview) << webview.error();
  EXPECT_TRUE(browser.messages.wait_for([](const PageMessage& m) {
    return m.text.starts_with("hidden:");
  })) << "the page did not load hidden";
  ASSERT_TRUE((*webview)->set_bounds({30, 40, 640, 480}));
  ASSERT_TRUE((*webview)->set_visible(true));
  EXPECT_TRUE(browser.message_with("visible:640x480"));
  ASSERT_TRUE((*webview)->set_bounds({30, 40, 700, 500}));
  EXPECT_TRUE(browser.message_with("visible:700x500"));
  ASSERT_TRUE((*webview)->set_visible(false));
  EXPECT_TRUE(browser.messages.wait_for(
      [](const PageMessage& m) { return m.text.starts_with("hidden:"); }));
}

TEST(WebviewChromium, EachMessageCarriesTheCallingDocumentsOwnOrigin) {
  struct Case {
    std::string name;
    std::string url;
    std::map<std::string, std::string> pages;
    std::string text;
    std::string origin;
    bool main_frame;
  };
  const Case cases[] = {
      {"data URL page",
       "data:text/html,<script>__VELQUIST_IPC_POST__('from-data')</script>",
       {},
       "from-data",
       "null",
       true},
      {"data URL frame in an application page",
       app_url("/frame.html"),
       {{"/frame.html",
         R"(<iframe src="data:text/html,<script>__VELQUIST_IPC_POST__('from-frame')</script>"></iframe>)"}},
       "from-frame",
       "null",
       false},
      {"application frame in an application page",
       app_url("/outer.html"),
       {{"/outer.html", R"(<iframe src="/inner.html"></iframe>)"},
        {"/inner.html", "<script>__VELQUIST_IPC_POST__('from-inner')</script>"}},
       "from-inner",
       std::string(platform::application_origin),
       false},
  };
  Browser browser;
  ASSERT_TRUE(browser.environment);
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto webview = browser.open("page-" + std::to_string(index++), c.url, c.pages);
    ASSERT_TRUE(webview);
    auto message = browser.message_with(c.text);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->origin, c.origin);
    EXPECT_EQ(message->main_frame, c.main_frame);
    EXPECT_TRUE(webview->close());
  }
}

TEST(WebviewChromium, ReportsTheBrowserProcessFirst) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", post_page}});
  ASSERT_TRUE(browser.message_with("loaded:undefined"));
  auto processes = browser.environment->process_ids();
  ASSERT_TRUE(processes) << processes.error();
  ASSERT_FALSE(processes->empty());
  EXPECT_EQ(processes->front().kind, "browser");
  const auto exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(processes->front().pid) + "/exe");
  EXPECT_NE(exe.filename().string().find("chromium"), std::string::npos) << exe;
  bool has_renderer = false;
  for (const auto& process : *processes) has_renderer |= process.kind == "renderer";
  EXPECT_TRUE(has_renderer);
}

TEST(WebviewChromium, KilledBrowserIsReportedAndLaterCallsFail) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", post_page}});
  ASSERT_TRUE(browser.message_with("loaded:undefined"));
  kill_process(browser.browser_pid());

  auto failure = browser.failures.wait_for([](const WebviewFailure& f) {
    return f.kind == WebviewFailureKind::browser_process_crashed;
  });
  ASSERT_TRUE(failure) << "the browser's end was not reported";
  EXPECT_EQ(failure->detail, "killed by signal 9");
  EXPECT_TRUE(failure->webview_label.empty());

  auto navigated = webview->navigate(app_url("/index.html"));
  ASSERT_FALSE(navigated);
  EXPECT_EQ(navigated.error(), "webview browser process has ended: killed by signal 9");
  EXPECT_EQ(evaluate(*webview, "1"),
            "<error> webview browser process has ended: killed by signal 9");
  EXPECT_FALSE(browser.environment->process_ids());
  EXPECT_TRUE(browser.environment->close());
}

TEST(WebviewChromium, CrashedPageIsReportedWithItsLabel) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("translation", app_url("/index.html"), {{"/index.html", post_page}});
  ASSERT_TRUE(browser.message_with("loaded:undefined"));
  auto processes = browser.environment->process_ids();
  ASSERT_TRUE(processes);
  int killed = 0;
  for (const auto& process : *processes) {
    if (process.kind == "renderer" && kill_if_running(process.pid)) ++killed;
  }
  ASSERT_GT(killed, 0) << "no renderer process was running";
  auto failure = browser.failures.wait_for();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, WebviewFailureKind::page_crashed);
  EXPECT_EQ(failure->webview_label, "translation");
  // The browser lives on: the page can be loaded again.
  ASSERT_TRUE(webview->navigate(app_url("/index.html")));
  EXPECT_TRUE(browser.message_with("loaded:undefined"));
}

TEST(WebviewChromium, ATransparentDefaultBackgroundShowsThroughWhereThePageDrawsNothing) {
  struct Case {
    const char* name;
    bool transparent;
    std::uint32_t alpha;
  };
  const Case cases[] = {{"the runtime's own background", false, 0xFF},
                        {"a transparent one", true, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browser browser;
    ASSERT_TRUE(browser.environment);
    auto webview = browser.open("capsule", app_url("/index.html"), {{"/index.html", post_page}});
    ASSERT_TRUE(browser.message_with("loaded:undefined"));
    if (c.transparent) {
      ASSERT_TRUE(
          platform::set_webview_default_background(*webview, platform::WebviewColor{0, 0, 0, 0}));
    }
    EXPECT_EQ(evaluate(*webview, "1"), "1") << "the page has taken every earlier call";
    auto shot = platform::standin::capture_page_png("capsule");
    ASSERT_TRUE(shot) << shot.error();
    auto image = platform::standin::decode_png(
        platform::standin::base64_decode(*shot).value_or(std::string()));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->pixel(5, 5) >> 24, c.alpha);
  }
}

TEST(WebviewChromium, OneEnvironmentPerFolder) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  platform::WebviewEnvironmentOptions options;
  options.user_data_folder = browser.folder.path() / "profile";
  auto second = platform::create_webview_environment(std::move(options));
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("already open"), std::string::npos) << second.error();
}

TEST(WebviewChromium, AdditionalBrowserArgumentsComeFromTheEnvironmentVariable) {
  ASSERT_TRUE(platform::set_environment_variable("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                                                 "--user-agent=VelquistProbe/1.0   --lang=en-GB"));
  Browser browser;
  ASSERT_TRUE(
      platform::set_environment_variable("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", std::nullopt));
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open(
      "main", app_url("/index.html"),
      {{"/index.html", "<script>__VELQUIST_IPC_POST__('ua:' + navigator.userAgent)</script>"}});
  ASSERT_TRUE(browser.message_with("ua:VelquistProbe/1.0"));
}

// The program's pages reach its loopback servers (the media server) from
// their first document on, without the browser asking first.
TEST(WebviewChromium, TheFirstDocumentReachesTheLoopbackAddressSpace) {
  auto server = platform::standin::LoopbackHttpServer::start(
      "vq-test-loopback", {}, [](const platform::standin::LoopbackHttpRequest&) {
        return platform::standin::LoopbackHttpResponse{
            200,
            {{"Access-Control-Allow-Origin", std::string(platform::application_origin)}},
            "pong"};
      });
  ASSERT_TRUE(server) << server.error();
  Browser browser;
  ASSERT_TRUE(browser.environment);
  const std::string page = "<script>fetch('http://127.0.0.1:" + std::to_string((*server)->port()) +
                           "/ping').then((r) => r.text()).then("
                           "(t) => __VELQUIST_IPC_POST__('loopback:' + t),"
                           "(e) => __VELQUIST_IPC_POST__('loopback failed: ' + e));</script>";
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", page}});
  ASSERT_TRUE(webview);
  auto answer = browser.messages.wait_for(
      [](const PageMessage& message) { return message.text.starts_with("loopback"); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "loopback:pong");
}

TEST(WebviewChromium, AsyncCreationAnswersOnce) {
  webview_test::TempFolder folder;
  Inbox<core::Result<std::shared_ptr<platform::WebviewEnvironment>>> results;
  platform::WebviewEnvironmentOptions options;
  options.user_data_folder = folder.path() / "profile";
  platform::create_webview_environment_async(std::move(options),
                                             [&](auto result) { results.push(std::move(result)); });
  auto result = results.wait_for();
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result) << result->error();
  auto processes = (**result)->process_ids();
  EXPECT_TRUE(processes);
  EXPECT_TRUE((**result)->close());
}

}  // namespace

namespace {

// Large texts go outside DevTools: the page's own document takes an answer
// kept for it, and only the application's top documents get the road.
TEST(WebviewChromium, LargeTextsToTheCallingDocumentArriveWholeByTheRoad) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", R"(<script>
    window.__VELQUIST_IPC_RECEIVE__ = (text) => __VELQUIST_IPC_POST__('length:' + text.length + ':' + text.slice(-3));
    __VELQUIST_IPC_POST__('road:' + typeof window.__VELQUIST_IPC_BULK_TAKE__);
    // The road opens once the page says its start is over, as the program's pages do.
    addEventListener('load', () => __VELQUIST_IPC_STARTED__().then(() => {
      __VELQUIST_IPC_POST__('big:' + 'x'.repeat(3 * 1024 * 1024) + 'end');
      // Texts whose UTF-8 is longer than they are, all through or at the end only.
      __VELQUIST_IPC_POST__('mixed:' + '\u00e9\u20ac\u{1F600}'.repeat(100000));
      __VELQUIST_IPC_POST__('tail:' + 'x'.repeat(300000) + '\u20ac');
    }));
  </script><iframe src="data:text/html,<script>parent.postMessage('frame:' + typeof window.__VELQUIST_IPC_BULK_TAKE__, '*')</script>"></iframe>
  <script>addEventListener('message', (event) => __VELQUIST_IPC_POST__(event.data));</script>)"}});
  ASSERT_TRUE(webview);
  EXPECT_TRUE(browser.message_with("road:function"));
  EXPECT_TRUE(browser.message_with("frame:undefined"));
  auto big =
      browser.messages.wait_for([](const PageMessage& m) { return m.text.starts_with("big:"); });
  ASSERT_TRUE(big);
  EXPECT_EQ(big->text.size(), 4u + 3 * 1024 * 1024 + 3);
  EXPECT_EQ(big->origin, platform::application_origin);
  EXPECT_TRUE(big->main_frame);
  EXPECT_EQ(big->url, app_url("/index.html"));
  auto mixed =
      browser.messages.wait_for([](const PageMessage& m) { return m.text.starts_with("mixed:"); });
  ASSERT_TRUE(mixed);
  std::string expected = "mixed:";
  for (int i = 0; i < 100000; ++i) expected += "\u00e9\u20ac\U0001F600";
  EXPECT_TRUE(mixed->text == expected) << mixed->text.size() << " bytes, not " << expected.size();
  auto tail =
      browser.messages.wait_for([](const PageMessage& m) { return m.text.starts_with("tail:"); });
  ASSERT_TRUE(tail);
  EXPECT_TRUE(tail->text == "tail:" + std::string(300000, 'x') + "\u20ac") << tail->text.size();
  struct Case {
    std::string sent;
    std::string arrives;
  };
  const Case cases[] = {
      {std::string(1024 * 1024, 'y') + "\u00e9z",
       "length:" + std::to_string(1024 * 1024 + 2) + ":y\u00e9z"},
      {std::string(40000, 'q') + "bad \xff", "length:" + std::to_string(40000 + 5) + ":d \uFFFD"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(webview->post_message_to(big->document, c.sent));
    EXPECT_TRUE(browser.message_with(c.arrives)) << c.arrives;
  }
  // A text given up to the port arrives the same: as the call's reply, and
  // once that is taken, by the road's other way.
  ASSERT_NE(mixed->document.find(':'), std::string::npos) << "it came by the road";
  ASSERT_TRUE(webview->post_owned_message_to(mixed->document, std::string(200000, 'o') + "\u00e9"));
  EXPECT_TRUE(browser.message_with("length:200001:oo\u00e9"));
  ASSERT_TRUE(webview->post_owned_message_to(mixed->document, std::string(90000, 'p') + "end"));
  EXPECT_TRUE(browser.message_with("length:90003:end"));
}

// The answer to a large call that came by the road goes back as the road's
// reply when it is large itself (from 16 KiB when the answer is given up to
// the port) or has bytes beside it: a small text (alone, or after texts held
// for it) goes by DevTools, which brings it sooner, and the road carries the
// next calls all the same.
TEST(WebviewChromium, ASmallAnswerToALargeCallGoesByDevTools) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", R"(<script>
    // Which way a text came: the road's script hands it on from its own receive.
    window.__VELQUIST_IPC_RECEIVE__ = (text) => __VELQUIST_IPC_POST__('got:' + text.slice(0, 12) + ':' +
        (new Error().stack.includes('at receive ') ? 'road' : 'devtools'));
    addEventListener('load', () => __VELQUIST_IPC_STARTED__().then(() => {
      for (const name of ['one', 'two', 'three', 'four', 'five', 'six'])
        __VELQUIST_IPC_POST__(name + ':' + 'x'.repeat(200000));
    }));
  </script>)"}});
  ASSERT_TRUE(webview);
  const auto call = [&](std::string_view name) {
    return browser.messages.wait_for([&](const PageMessage& m) {
      return m.text.starts_with(std::string(name) + ":") && m.text.size() > 200000;
    });
  };
  const auto one = call("one");
  const auto two = call("two");
  const auto three = call("three");
  const auto four = call("four");
  const auto five = call("five");
  const auto six = call("six");
  ASSERT_TRUE(one && two && three && four && five && six);
  ASSERT_NE(one->document.find(':'), std::string::npos) << "it came by the road";
  ASSERT_TRUE(webview->post_message_to(one->document, "small answer"));
  EXPECT_TRUE(browser.message_with("got:small answer:devtools"));
  const std::vector<std::string> leading{"held text"};
  ASSERT_TRUE(webview->post_messages_then_to(leading, two->document, "second answer"));
  EXPECT_TRUE(browser.message_with("got:held text:devtools"));
  EXPECT_TRUE(browser.message_with("got:second answe:devtools"));
  ASSERT_TRUE(webview->post_owned_message_to(three->document, std::string(100000, 'L')));
  EXPECT_TRUE(browser.message_with("got:LLLLLLLLLLLL:road"));
  // Bytes beside a small text stay on the road, raw.
  ASSERT_TRUE(
      webview->post_message_with_bytes_to(four->document, "bytes answer", std::string(40000, 'b')));
  EXPECT_TRUE(browser.message_with("got:bytes answer:road"));
  // An answer of tens of kilobytes, a thousand statements' results, goes as
  // the reply the call's exchange already holds open; one under 16 KiB by DevTools.
  ASSERT_TRUE(webview->post_owned_message_to(five->document, std::string(40000, 'M')));
  EXPECT_TRUE(browser.message_with("got:MMMMMMMMMMMM:road"));
  ASSERT_TRUE(webview->post_owned_message_to(six->document, std::string(16 * 1024 - 1, 'S')));
  EXPECT_TRUE(browser.message_with("got:SSSSSSSSSSSS:devtools"));
}

// The road is no part of a page's start: well after its load, a page that
// has not said its start is over takes a large text by DevTools; once it has,
// the road comes up by itself and carries the large texts both ways.
TEST(WebviewChromium, TheRoadComesUpOnceThePageSaysItsStartIsOver) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", R"(<script>
    window.__VELQUIST_IPC_RECEIVE__ = (text) => {
      // Which way a text came: the road's script hands it on from its own receive.
      const way = new Error().stack.includes('at receive ') ? 'road' : 'devtools';
      __VELQUIST_IPC_POST__('got:' + text.slice(0, 4) + ':' + way);
      if (text.startsWith('AAAA'))
        __VELQUIST_IPC_STARTED__().then(() => __VELQUIST_IPC_POST__('ask:started'));
      if (text.startsWith('BBBB')) __VELQUIST_IPC_POST__('big:' + 'x'.repeat(200000));
    };
    // Long after the load's first idle moment, where the road once came up.
    addEventListener('load', () => setTimeout(() => __VELQUIST_IPC_POST__('ask:start'), 1500));
  </script>)"}});
  ASSERT_TRUE(webview);
  const auto before = browser.message_with("ask:start");
  ASSERT_TRUE(before);
  ASSERT_TRUE(webview->post_message_to(before->document, std::string(100000, 'A')));
  EXPECT_TRUE(browser.message_with("got:AAAA:devtools"));
  const auto after = browser.message_with("ask:started");
  ASSERT_TRUE(after);
  ASSERT_TRUE(webview->post_message_to(after->document, std::string(100000, 'B')));
  EXPECT_TRUE(browser.message_with("got:BBBB:road"));
  const auto big =
      browser.messages.wait_for([](const PageMessage& m) { return m.text.starts_with("big:"); });
  ASSERT_TRUE(big);
  EXPECT_EQ(big->text.size(), 4u + 200000);
  EXPECT_NE(big->document.find(':'), std::string::npos) << "it came by DevTools";
}

// A page that never says its start is over opens the road with its first
// large message: a text goes by DevTools meanwhile, bytes wait for the road.
TEST(WebviewChromium, APagesFirstLargeMessageOpensTheRoad) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", app_url("/index.html"), {{"/index.html", R"(<script>
    // Long after the load's first idle moment, as in the test above.
    addEventListener('load', () => setTimeout(() => {
      __VELQUIST_IPC_POST__('first:' + 'x'.repeat(100000));
      __VELQUIST_IPC_POST_BYTES__('bytes', new Uint8Array(40000).fill(7)).then(
          () => __VELQUIST_IPC_POST__('second:' + 'y'.repeat(100000)),
          (error) => __VELQUIST_IPC_POST__('bytes failed: ' + error));
    }, 1500));
  </script>)"}});
  ASSERT_TRUE(webview);
  const auto arrived = [&](std::string_view start) {
    return browser.messages.wait_for(
        [&](const PageMessage& m) { return m.text.starts_with(start); });
  };
  const auto first = arrived("first:");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->document.find(':'), std::string::npos) << "it came by the road";
  const auto bytes = arrived("bytes");
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->text, "bytes");
  ASSERT_TRUE(bytes->bytes);
  EXPECT_EQ(*bytes->bytes, std::string(40000, '\x07'));
  EXPECT_NE(bytes->document.find(':'), std::string::npos) << "it came by DevTools";
  // The call is answered for the page to go on; nothing else waits on it.
  ASSERT_TRUE(webview->post_message_to(bytes->document, "done"));
  const auto second = arrived("second:");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text.size(), 7u + 100000);
  EXPECT_NE(second->document.find(':'), std::string::npos) << "it came by DevTools";
}

// A page whose policy lets it connect to its own origin only, as the
// program's pages do, sends and takes its large texts whole all the same.
TEST(WebviewChromium, APageKeptToItsOwnOriginSendsAndTakesLargeTexts) {
  Browser browser;
  ASSERT_TRUE(browser.environment);
  platform::WebviewOptions options;
  options.label = "main";
  options.url = app_url("/index.html");
  options.on_page_request = [](const platform::PageRequest&) {
    return platform::PageResponse{200,
                                  {{"Content-Type", "text/html; charset=utf-8"},
                                   {"Content-Security-Policy", "connect-src 'self'"}},
                                  R"(<script>
    window.__VELQUIST_IPC_RECEIVE__ = (text) => __VELQUIST_IPC_POST__('length:' + text.length);
    setTimeout(() => __VELQUIST_IPC_POST__('big:' + 'x'.repeat(200000)), 300);
  </script>)"};
  };
  options.on_message = [&](const PageMessage& message) { browser.messages.push(message); };
  auto created = browser.environment->create_webview(std::move(options));
  ASSERT_TRUE(created) << created.error();
  auto webview = *created;
  auto big =
      browser.messages.wait_for([](const PageMessage& m) { return m.text.starts_with("big:"); });
  ASSERT_TRUE(big);
  EXPECT_EQ(big->text.size(), 4u + 200000);
  ASSERT_TRUE(webview->post_message_to(big->document, std::string(100000, 'y')));
  EXPECT_TRUE(browser.message_with("length:100000"));
}

}  // namespace

// A host killed the moment after it started its browser leaves that browser on
// the profile before the browser has written its lock; the next host's browser
// would hand over to it and end once it has. The look for such a browser may
// go before the environment (prepare_webview_folder): then it ends the
// leftover itself, but only while no host holds the folder.
TEST(WebviewChromium, ABrowserLeftOnTheProfileByAnEndedHostMakesWayForTheNextOne) {
  enum class Before { nothing, preparation, preparation_while_held };
  for (const Before before :
       {Before::nothing, Before::preparation, Before::preparation_while_held}) {
    SCOPED_TRACE(static_cast<int>(before));
    webview_test::TempFolder folder;
    const auto profile = std::filesystem::weakly_canonical(folder.path() / "profile");
    std::filesystem::create_directories(profile);
    platform::standin::ChromiumCommandLineInputs inputs;
    inputs.user_data_folder = profile;
    inputs.as_root = ::geteuid() == 0;
    const auto line = platform::standin::application_window_command_line(
        inputs, platform::standin::chromium_first_tab_url);
    std::vector<char*> argv;
    for (const auto& word : line) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t leftover = -1;
    ASSERT_EQ(::posix_spawn(&leftover, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const auto lock = profile / "SingletonLock";
    const auto until = std::chrono::steady_clock::now() + webview_test::browser_step_limit_ms;
    std::error_code error;
    while (!std::filesystem::is_symlink(lock, error) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::is_symlink(lock, error)) << "the leftover browser never started";
    std::filesystem::remove(lock, error);
    const auto gone = [&](std::chrono::milliseconds limit, int& status) {
      pid_t reaped = 0;
      const auto by = std::chrono::steady_clock::now() + limit;
      while ((reaped = ::waitpid(leftover, &status, WNOHANG)) == 0 &&
             std::chrono::steady_clock::now() < by)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return reaped == leftover;
    };

    std::unique_ptr<platform::WebviewFolderPreparation> preparation;
    if (before == Before::preparation_while_held) {
      // A host that still runs holds the folder: its browser is its own.
      const std::string held = (profile / "velquist-webview.lock").string();
      const int fd = ::open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      platform::prepare_webview_folder(profile).reset();
      int status = 0;
      EXPECT_FALSE(gone(std::chrono::milliseconds(0), status)) << "a live host's browser ended";
      ::close(fd);
    } else if (before == Before::preparation) {
      preparation = platform::prepare_webview_folder(profile);
    }
    platform::WebviewEnvironmentOptions options;
    options.user_data_folder = profile;
    options.creation_timeout = webview_test::browser_step_limit_ms;
    auto environment = platform::create_webview_environment(std::move(options));
    ASSERT_TRUE(environment) << environment.error();
    int status = 0;
    const bool ended = gone(webview_test::browser_step_limit_ms, status);
    if (!ended) ::kill(leftover, SIGKILL);
    EXPECT_TRUE(ended) << "the leftover browser still runs on the profile";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE((*environment)->close());
  }
}
