#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "src/core/base64.h"
#include "src/platform/standin/cdp_base64.h"
#include "src/platform/standin/chromium_process.h"
#include "src/platform/standin/webview_page_state.h"

namespace {

using nlohmann::json;
using platform::standin::ChromiumCommandLineInputs;

bool has(const std::vector<std::string>& line, std::string_view word) {
  return std::find(line.begin(), line.end(), word) != line.end();
}

TEST(WebviewCommandLine, FollowsDisplayUserAndExtraArguments) {
  struct Case {
    std::string name;
    bool headless;
    bool as_root;
    std::vector<std::string> browser_arguments;
    std::optional<std::string> additional;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::vector<std::string> tail;  // the line ends with these, in order
  };
  const Case cases[] = {
      {"no display, root",
       true,
       true,
       {},
       std::nullopt,
       {"--headless=new", "--no-sandbox", "about:blank"},
       {"--test-type", "--no-startup-window"},
       {}},
      {"display, ordinary user",
       false,
       false,
       {},
       std::nullopt,
       {"--test-type", "--no-startup-window"},
       {"--headless=new", "--no-sandbox", "about:blank"},
       {}},
      {"caller's switches, then the variable's words",
       true,
       false,
       {"--lang=de"},
       "  --remote-debugging-port=9222\t--user-agent=x \n",
       {},
       {},
       {"--lang=de", "--remote-debugging-port=9222", "--user-agent=x"}},
      {"empty variable adds nothing",
       true,
       false,
       {},
       "   ",
       {},
       {},
       {"--user-data-dir=/tmp/profile"}},
      {"the address bar's popup page is off",
       true,
       false,
       {},
       std::nullopt,
       {"--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup"},
       {},
       {}},
      {"the caller's and the variable's disabled features join the program's in one switch",
       false,
       false,
       {"--disable-features=LocalNetworkAccessChecks", "--lang=de"},
       "--disable-features=Translate --disable-features=",
       {"--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup,"
        "LocalNetworkAccessChecks,Translate"},
       {},
       {"--lang=de"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChromiumCommandLineInputs inputs{"/tmp/profile", c.browser_arguments, c.headless, c.as_root,
                                     c.additional};
    const auto line = platform::standin::chromium_command_line(inputs);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.front(), "/usr/bin/chromium");
    for (auto required :
         {"--remote-debugging-pipe", "--disable-gpu", "--disable-quic", "--no-first-run",
          "--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--no-default-browser-check", "--user-data-dir=/tmp/profile"}) {
      EXPECT_TRUE(has(line, required)) << required;
    }
    for (const auto& word : c.present) EXPECT_TRUE(has(line, word)) << word;
    for (const auto& word : c.absent) EXPECT_FALSE(has(line, word)) << word;
    EXPECT_EQ(
        std::ranges::count_if(
            line, [](const std::string& word) { return word.starts_with("--disable-features="); }),
        1)
        << "the browser reads only the last one";
    ASSERT_GE(line.size(), c.tail.size());
    EXPECT_TRUE(std::equal(c.tail.begin(), c.tail.end(),
                           line.end() - static_cast<std::ptrdiff_t>(c.tail.size())));
  }
}

TEST(WebviewCommandLine, TheWindowLauncherHandsAnApplicationWindowToTheRunningBrowser) {
  ChromiumCommandLineInputs inputs{"/tmp/profile", {"--lang=de"}, false, false, std::nullopt};
  const auto line =
      platform::standin::application_window_command_line(inputs, "data:text/html,<!--page-1-->");
  EXPECT_FALSE(has(line, "--remote-debugging-pipe")) << "the launcher only hands its line over";
  EXPECT_FALSE(has(line, "--no-startup-window"));
  EXPECT_TRUE(has(line, "--user-data-dir=/tmp/profile"))
      << "the same folder reaches the running browser";
  EXPECT_TRUE(has(line, "--lang=de"));
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), "--app=data:text/html,<!--page-1-->");
}

TEST(WebviewPageState, OriginsOfTheBrowsersContextsAsCompared) {
  struct Case {
    std::string context_origin;
    std::string expected;
  };
  const Case cases[] = {
      {"http://velquist.localhost", "http://velquist.localhost"},
      {"http://other.localhost:8080", "http://other.localhost:8080"},
      {"://", "null"},
      {"", "null"},
      {"null", "null"},
      {"data:", "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::standin::page_origin(c.context_origin), c.expected) << c.context_origin;
}

TEST(WebviewPageState, MessagesTakeOriginAndUrlOfTheContextAtCallTime) {
  platform::standin::PageState page;
  page.target_id = "MAIN";
  page.track(
      "Runtime.executionContextCreated",
      {{"context",
        {{"id", 1}, {"origin", "http://velquist.localhost"}, {"auxData", {{"frameId", "MAIN"}}}}}});
  page.track("Page.frameNavigated",
             {{"frame", {{"id", "MAIN"}, {"url", "http://velquist.localhost/index.html"}}}});
  page.track("Runtime.executionContextCreated",
             {{"context", {{"id", 2}, {"origin", "://"}, {"auxData", {{"frameId", "CHILD"}}}}}});
  page.track("Page.frameNavigated",
             {{"frame", {{"id", "CHILD"}, {"parentId", "MAIN"}, {"url", "data:text/html,x"}}}});
  page.track("Page.navigatedWithinDocument",
             {{"frameId", "MAIN"}, {"url", "http://velquist.localhost/index.html#a"}});

  struct Case {
    json event;
    std::string origin;
    std::string url;
    bool main_frame;
  };
  const Case cases[] = {
      {{{"payload", "a"}, {"executionContextId", 1}},
       "http://velquist.localhost",
       "http://velquist.localhost/index.html#a",
       true},
      {{{"payload", "b"}, {"executionContextId", 2}}, "null", "data:text/html,x", false},
      {{{"payload", "c"}, {"executionContextId", 99}}, "null", "", false},  // never announced
  };
  for (const auto& c : cases) {
    const auto message = page.message_from(c.event);
    EXPECT_EQ(message.text, c.event["payload"].get<std::string>());
    EXPECT_EQ(message.origin, c.origin);
    EXPECT_EQ(message.url, c.url);
    EXPECT_EQ(message.main_frame, c.main_frame);
  }

  // A destroyed or cleared context no longer vouches for anything.
  page.track("Runtime.executionContextDestroyed", {{"executionContextId", 1}});
  EXPECT_EQ(page.message_from({{"payload", "d"}, {"executionContextId", 1}}).origin, "null");
  page.track("Runtime.executionContextsCleared", json::object());
  EXPECT_EQ(page.message_from({{"payload", "e"}, {"executionContextId", 2}}).origin, "null");
}

// The frame-change recorder's world is the stand-in's own: its main-frame
// context is kept for the screen's questions and never vouches for a message.
TEST(WebviewPageState, TheRecorderWorldsMainFrameContextIsKeptApartFromThePagesContexts) {
  platform::standin::PageState page;
  page.target_id = "MAIN";
  const std::string world(platform::standin::page_frame_world_name);
  page.track(
      "Runtime.executionContextCreated",
      {{"context",
        {{"id", 1}, {"origin", "http://velquist.localhost"}, {"auxData", {{"frameId", "MAIN"}}}}}});
  page.track("Runtime.executionContextCreated", {{"context",
                                                  {{"id", 7},
                                                   {"name", world},
                                                   {"origin", "http://velquist.localhost"},
                                                   {"auxData", {{"frameId", "CHILD"}}}}}});
  EXPECT_EQ(page.frame_world_context(), std::nullopt) << "a child frame's world is not the page's";
  page.track("Runtime.executionContextCreated", {{"context",
                                                  {{"id", 8},
                                                   {"name", world},
                                                   {"origin", "http://velquist.localhost"},
                                                   {"auxData", {{"frameId", "MAIN"}}}}}});
  EXPECT_EQ(page.frame_world_context(), std::optional<std::int64_t>(8));
  EXPECT_EQ(page.message_from({{"payload", "x"}, {"executionContextId", 8}}).origin, "null");
  EXPECT_EQ(page.message_from({{"payload", "y"}, {"executionContextId", 1}}).origin,
            "http://velquist.localhost");

  page.track("Runtime.executionContextDestroyed", {{"executionContextId", 8}});
  EXPECT_EQ(page.frame_world_context(), std::nullopt);
  page.track("Runtime.executionContextCreated", {{"context",
                                                  {{"id", 9},
                                                   {"name", world},
                                                   {"origin", "http://velquist.localhost"},
                                                   {"auxData", {{"frameId", "MAIN"}}}}}});
  page.track("Runtime.executionContextsCleared", json::object());
  EXPECT_EQ(page.frame_world_context(), std::nullopt);
}

TEST(WebviewPageState, EvaluationResultsAsJsonTextOrTheThrownError) {
  struct Case {
    json result;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {{{"result", {{"type", "number"}, {"value", 3}}}}, true, "3"},
      {{{"result", {{"type", "object"}, {"value", {{"a", "x\"y"}}}}}}, true, R"({"a":"x\"y"})"},
      {{{"result", {{"type", "undefined"}}}}, true, "null"},
      {{{"result", {{"type", "number"}, {"unserializableValue", "NaN"}}}}, true, "null"},
      {{{"result", {{"type", "object"}}},
        {"exceptionDetails",
         {{"text", "Uncaught"}, {"exception", {{"description", "Error: boom"}}}}}},
       false,
       "Error: boom"},
      {{{"result", {{"type", "object"}}}, {"exceptionDetails", {{"text", "Uncaught"}}}},
       false,
       "Uncaught"},
  };
  for (const auto& c : cases) {
    const auto result = platform::standin::evaluation_result(c.result);
    ASSERT_EQ(result.has_value(), c.ok) << c.result.dump();
    EXPECT_EQ(c.ok ? *result : result.error(), c.text);
  }
}

TEST(WebviewPageState, PausedRequestsBecomePageRequests) {
  const json inline_body = {
      {"requestId", "1"},
      {"request",
       {{"method", "POST"},
        {"url", "http://velquist.localhost/api"},
        {"headers", {{"Content-Type", "application/octet-stream"}}},
        {"hasPostData", true},
        {"postDataEntries", json::array({{{"bytes", "AAH/"}}, {{"bytes", "/g=="}}})}}}};
  auto request = platform::standin::page_request_from(inline_body);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "http://velquist.localhost/api");
  EXPECT_EQ(request.body, std::string("\x00\x01\xff\xfe", 4));
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0].first, "Content-Type");

  const json no_body = {
      {"request",
       {{"method", "GET"}, {"url", "http://velquist.localhost/"}, {"headers", json::object()}}}};
  EXPECT_TRUE(platform::standin::page_request_from(no_body).body.empty());
}

TEST(WebviewBase64, RoundTripsEveryLengthAndRefusesBadText) {
  std::string bytes;
  for (int length = 0; length < 70; ++length) {
    const auto encoded = platform::standin::base64_encode(bytes);
    EXPECT_EQ(encoded.size() % 4, 0u);
    auto decoded = platform::standin::base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, bytes);
    bytes.push_back(static_cast<char>((length * 37) & 0xFF));
  }
  EXPECT_EQ(platform::standin::base64_encode("foob"), "Zm9vYg==");
  std::string message = "{\"body\":\"";
  platform::standin::append_base64(message, "fooba");
  EXPECT_EQ(message, "{\"body\":\"Zm9vYmE=") << "appended after what the message holds";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case bad[] = {{"Zm9v!", "invalid base64 at offset 4"},
                      {"Zg=a", "invalid base64 at offset 3"},
                      {"Zm9vY", "invalid base64 at offset 5"}};
  for (const auto& c : bad) {
    auto decoded = platform::standin::base64_decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error);
  }
}

// The word-at-a-time encoder against the core one, which encodes a symbol at
// a time: every length around its six-byte steps, every byte value, and
// written after text already in the message.
TEST(WebviewBase64, EncodesAsTheCoreEncoderAtEveryLengthAndOffset) {
  std::mt19937 random(57);
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  while (bytes.size() < 1000) bytes.push_back(static_cast<char>(random() & 0xFF));
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string_view part(bytes.data() + (1000 - length) / 2, length);
    const std::string expected = core::base64_encode(part);
    ASSERT_EQ(platform::standin::base64_encode(part), expected) << length;
    std::string message = "{\"body\":\"";
    platform::standin::append_base64(message, part);
    ASSERT_EQ(message, "{\"body\":\"" + expected) << length;
  }
}

}  // namespace
