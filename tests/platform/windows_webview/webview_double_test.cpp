// The WebView2 backend against the runtime double (scripts/test-windows lays
// out the double's runtime folder, starts Chromium and names both).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/platform/webview.h"
#include "src/platform/webview_background.h"
#include "src/platform/windows/webview_capture.h"
#include "tests/support/test_files.h"

namespace {

using namespace std::chrono_literals;

// What the page's handlers heard, in order.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;

  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
    changed.notify_all();
  }
  bool wait_for(const std::string& line, long times = 1) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s,
                            [&] { return std::count(lines.begin(), lines.end(), line) >= times; });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

constexpr char page_html[] = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>double</title></head>
<body style="margin:0;background:#2f6f4f;color:white;font:32px sans-serif">
<p id="text">Vel Quist under the runtime double</p>
<script>
  window.__VELQUIST_IPC_RECEIVE__ = async (text) => {
    if (text === 'fetch-missing') {
      const response = await fetch('/missing.js');
      window.__VELQUIST_IPC_POST__('status:' + response.status + ':' + response.headers.get('x-velquist-test'));
      return;
    }
    window.__VELQUIST_IPC_POST__('echo:' + text);
  };
  addEventListener('drop', () => window.__VELQUIST_IPC_POST__('the page saw a drop'));
  window.__VELQUIST_IPC_POST__('hello from ' + location.pathname);
</script></body></html>)html";

platform::PageResponse serve(const platform::PageRequest& request) {
  if (request.url == std::string(platform::application_origin) + "/index.html") {
    return {200,
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Content-Security-Policy", "default-src 'self'; script-src 'self' 'unsafe-inline'"}},
            page_html};
  }
  return {404, {{"Content-Type", "text/plain"}, {"X-Velquist-Test", "unknown"}}, "not found"};
}

class WebviewDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VELQUIST_WEBVIEW_DOUBLE_PORT") == nullptr) {
      GTEST_SKIP() << "no runtime double (scripts/test-windows starts one)";
    }
    platform::WebviewEnvironmentOptions options;
    options.user_data_folder = profile.root();
    options.browser_arguments = {"--velquist-test-argument=1"};
    options.on_failure = [this](const platform::WebviewFailure& failure) {
      heard.add("failure " + std::string(platform::webview_failure_kind_text(failure.kind)) + " " +
                failure.webview_label);
    };
    auto made = platform::create_webview_environment(std::move(options));
    ASSERT_TRUE(made) << made.error();
    environment = *made;
  }

  std::shared_ptr<platform::Webview> open_page(std::string label, bool visible = true,
                                               platform::FileDropHandler on_file_drop = {}) {
    platform::WebviewOptions options;
    options.on_file_drop = std::move(on_file_drop);
    options.label = std::move(label);
    options.visible = visible;
    options.url = std::string(platform::application_origin) + "/index.html";
    options.bounds = platform::WebviewBounds{0, 0, 640, 360};
    options.on_page_request = serve;
    options.on_message = [this](const platform::PageMessage& message) {
      heard.add("message " + message.text + " " + message.origin);
    };
    options.on_navigation_starting = [this](const std::string& url) {
      heard.add("starting " + url);
    };
    options.on_page_load = [this](const std::string& url) { heard.add("load " + url); };
    auto webview = environment->create_webview(std::move(options));
    EXPECT_TRUE(webview) << webview.error();
    return webview ? *webview : nullptr;
  }

  void TearDown() override {
    if (environment) (void)environment->close();
  }

  Heard heard;
  // A profile of the case's own: none of an earlier case or run is read back.
  test_support::TempFolder profile{"velquist-webview-double-"};
  std::shared_ptr<platform::WebviewEnvironment> environment;
};

TEST_F(WebviewDouble, ThePageLoadsFromThePageHandlerAndMessagesGoBothWays) {
  auto page = open_page("main");
  ASSERT_TRUE(page);
  const std::string url = std::string(platform::application_origin) + "/index.html";
  ASSERT_TRUE(heard.wait_for("message hello from /index.html http://velquist.localhost"));
  ASSERT_TRUE(heard.wait_for("load " + url));
  const auto lines = heard.snapshot();
  const auto starting = std::find(lines.begin(), lines.end(), "starting " + url);
  ASSERT_NE(starting, lines.end());
  EXPECT_LT(starting - lines.begin(),
            std::find(lines.begin(), lines.end(), "load " + url) - lines.begin());

  ASSERT_TRUE(page->post_message("ping \"quoted\" ü"));
  EXPECT_TRUE(heard.wait_for("message echo:ping \"quoted\" ü http://velquist.localhost"));
  EXPECT_FALSE(page->post_message_to("7", "to a document"));

  std::mutex mutex;
  std::condition_variable done;
  std::optional<core::Result<std::string>> value;
  page->evaluate_script("({sum: 20 + 22, title: document.title})",
                        [&](core::Result<std::string> result) {
                          std::lock_guard lock(mutex);
                          value = std::move(result);
                          done.notify_all();
                        });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, 60s, [&] { return value.has_value(); }));
  ASSERT_TRUE(*value) << value->error();
  EXPECT_EQ(**value, R"({"sum":42,"title":"double"})");
}

TEST_F(WebviewDouble, SeveralTextsInOneMessageReachThePageInTheirOrder) {
  auto page = open_page("main");
  ASSERT_TRUE(page);
  ASSERT_TRUE(heard.wait_for("message hello from /index.html http://velquist.localhost"));
  const std::vector<std::string> leading = {"first \"event\"", "second ü"};
  ASSERT_TRUE(page->post_messages_then_to(leading, {}, "the answer"));
  ASSERT_TRUE(heard.wait_for("message echo:the answer http://velquist.localhost"));
  auto lines = heard.snapshot();
  std::vector<std::string> echoes;
  for (const std::string& line : lines) {
    if (line.starts_with("message echo:")) echoes.push_back(line);
  }
  EXPECT_EQ(echoes, (std::vector<std::string>{
                        "message echo:first \"event\" http://velquist.localhost",
                        "message echo:second ü http://velquist.localhost",
                        "message echo:the answer http://velquist.localhost",
                    }));
}

TEST_F(WebviewDouble, AnUnknownAssetIsThePageHandlersAnswerWithItsHeaders) {
  auto page = open_page("main");
  ASSERT_TRUE(page);
  ASSERT_TRUE(heard.wait_for("message hello from /index.html http://velquist.localhost"));
  ASSERT_TRUE(page->post_message("fetch-missing"));
  EXPECT_TRUE(heard.wait_for("message status:404:unknown http://velquist.localhost"));
}

TEST_F(WebviewDouble, ACrashedPageIsReportedWithItsLabelAndTheOthersLiveOn) {
  auto main = open_page("main");
  auto other = open_page("other");
  ASSERT_TRUE(main && other);
  ASSERT_TRUE(
      heard.wait_for("load " + std::string(platform::application_origin) + "/index.html", 2));
  ASSERT_TRUE(other->call_devtools_protocol_method("Page.crash", "{}", {}));
  ASSERT_TRUE(heard.wait_for("failure page-crashed other"));
  ASSERT_TRUE(main->post_message("still here"));
  EXPECT_TRUE(heard.wait_for("message echo:still here http://velquist.localhost"));
}

TEST_F(WebviewDouble, ThePageCaptureIsAPngOfThePage) {
  auto page = open_page("main");
  ASSERT_TRUE(page);
  ASSERT_TRUE(heard.wait_for("load " + std::string(platform::application_origin) + "/index.html"));
  ASSERT_TRUE(platform::set_webview_default_background(*page, platform::WebviewColor{0, 0, 0, 0}));
  auto png = platform::windows::capture_webview_png(*page);
  ASSERT_TRUE(png) << png.error();
  ASSERT_GT(png->size(), 8u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  if (const char* keep = std::getenv("VELQUIST_WEBVIEW_CAPTURE_PNG")) {
    std::ofstream(keep, std::ios::binary) << *png;
  }
  ASSERT_TRUE(page->close());
  EXPECT_FALSE(page->post_message("after close"));
  EXPECT_FALSE(platform::windows::capture_webview_png(*page));
}

// The last visibility the runtime was given.
std::string last_visibility_call(const char* record) {
  std::ifstream file(record);
  std::string last;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("ICoreWebView2Controller.put_IsVisible ")) last = line.substr(38);
  }
  return last;
}

// The shell shows and hides some windows through their handles: the page goes
// with its window, or a window shown that way would stay empty.
TEST_F(WebviewDouble, AWindowShownOrHiddenThroughItsHandleTakesItsPageAlong) {
  const char* record = std::getenv("VELQUIST_WEBVIEW_DOUBLE_RECORD");
  if (record == nullptr) GTEST_SKIP() << "the double records no calls";
  auto page = open_page("shown-by-handle", false);
  ASSERT_TRUE(page);
  ASSERT_TRUE(heard.wait_for("load " + std::string(platform::application_origin) + "/index.html"));
  const auto window = reinterpret_cast<HWND>(page->native_window());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(last_visibility_call(record), "false");
  // Both return once the window's thread has handled the change.
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  EXPECT_EQ(last_visibility_call(record), "true");
  ::ShowWindow(window, SW_HIDE);
  EXPECT_EQ(last_visibility_call(record), "false");
}

TEST_F(WebviewDouble, TheRuntimeWasGivenTheScriptsBeforeTheFirstNavigationAndThePageFilter) {
  const char* record = std::getenv("VELQUIST_WEBVIEW_DOUBLE_RECORD");
  if (record == nullptr) GTEST_SKIP() << "the double records no calls";
  auto page = open_page("recorded");
  ASSERT_TRUE(page);
  ASSERT_TRUE(heard.wait_for("load " + std::string(platform::application_origin) + "/index.html"));
  std::ifstream file(record);
  std::vector<std::string> calls;
  for (std::string line; std::getline(file, line);) calls.push_back(line);
  auto last = [&](std::string_view prefix) {
    for (std::size_t i = calls.size(); i-- > 0;) {
      if (calls[i].starts_with(prefix)) return static_cast<long>(i);
    }
    return -1L;
  };
  const long navigate = last("ICoreWebView2.Navigate http://velquist.localhost/index.html");
  ASSERT_GE(navigate, 0);
  EXPECT_LT(last("ICoreWebView2.AddScriptToExecuteOnDocumentCreated"), navigate);
  EXPECT_LT(
      last("ICoreWebView2.AddWebResourceRequestedFilter http://velquist.localhost/* context=0"),
      navigate);
  EXPECT_LT(last("ICoreWebView2.add_WebMessageReceived"), navigate);
  EXPECT_GE(
      last("CreateWebViewEnvironmentWithOptionsInternal.arguments --velquist-test-argument=1"), 0);
  EXPECT_GE(last("Fetch.fulfillRequest 200"), navigate);
}

// How many recorded calls begin with the text.
long recorded(const char* record, std::string_view prefix) {
  std::ifstream file(record);
  long count = 0;
  for (std::string line; std::getline(file, line);) count += line.starts_with(prefix) ? 1 : 0;
  return count;
}

// The double refuses the calls named while the case runs, as an older or a
// failing runtime would.
class DoubleRefusing {
 public:
  explicit DoubleRefusing(const char* calls) {
    ::SetEnvironmentVariableA("VELQUIST_WEBVIEW_DOUBLE_REFUSE", calls);
  }
  ~DoubleRefusing() { ::SetEnvironmentVariableA("VELQUIST_WEBVIEW_DOUBLE_REFUSE", nullptr); }
};

core::Result<void, platform::WebviewCallFailure> set_target(
    platform::Webview& page, platform::MemoryUsageTargetLevel level) {
  std::promise<core::Result<void, platform::WebviewCallFailure>> answered;
  auto answer = answered.get_future();
  page.set_memory_usage_target(level, [&answered](auto result) { answered.set_value(result); });
  if (answer.wait_for(60s) != std::future_status::ready)
    return std::unexpected(platform::WebviewCallFailure{0, "no answer"});
  return answer.get();
}

// A runtime with ICoreWebView2_19 takes the target; one without answers
// E_NOINTERFACE, which the program takes as "keep to the page's own state".
TEST_F(WebviewDouble, TheMemoryTargetGoesThroughTheRuntimesInterfaceOrSaysItHasNone) {
  const char* record = std::getenv("VELQUIST_WEBVIEW_DOUBLE_RECORD");
  if (record == nullptr) GTEST_SKIP() << "the double records no calls";
  auto page = open_page("memory-target");
  ASSERT_TRUE(page);
  ASSERT_TRUE(heard.wait_for("load " + std::string(platform::application_origin) + "/index.html"));
  const auto low = set_target(*page, platform::MemoryUsageTargetLevel::low);
  EXPECT_TRUE(low) << low.error().message;
  EXPECT_EQ(recorded(record, "ICoreWebView2_19.put_MemoryUsageTargetLevel 1"), 1);
  EXPECT_TRUE(set_target(*page, platform::MemoryUsageTargetLevel::normal));
  EXPECT_EQ(recorded(record, "ICoreWebView2_19.put_MemoryUsageTargetLevel 0"), 1);
  DoubleRefusing older("ICoreWebView2_19");
  const auto refused = set_target(*page, platform::MemoryUsageTargetLevel::low);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().hresult, platform::hresult_no_interface);
  EXPECT_EQ(recorded(record, "ICoreWebView2_19.put_MemoryUsageTargetLevel 1"), 1);
}

// A runtime that will not register the process-failure handler still gives a
// working page; the port says why its failures go unreported.
TEST_F(WebviewDouble, APageWhoseFailuresCannotBeWatchedOpensAndSaysSo) {
  auto watched = open_page("watched");
  ASSERT_TRUE(watched);
  EXPECT_FALSE(watched->process_failures_unwatched().has_value());
  DoubleRefusing failing("add_ProcessFailed");
  auto page = open_page("unwatched");
  ASSERT_TRUE(page);
  // The second page's own greeting: the first page's load and greeting say
  // nothing of whether this page's script listens yet.
  ASSERT_TRUE(heard.wait_for(
      "message hello from /index.html " + std::string(platform::application_origin), 2));
  const auto unwatched = page->process_failures_unwatched();
  ASSERT_TRUE(unwatched.has_value());
  EXPECT_NE(unwatched->find("add_ProcessFailed"), std::string::npos) << *unwatched;
  ASSERT_TRUE(page->post_message("still here"));
  EXPECT_TRUE(
      heard.wait_for("message echo:still here " + std::string(platform::application_origin)));
}

// Every move tells the runtime where its pop-ups belong; an activated window
// hands the keyboard to its page; a fixed-version folder starts as kind 1.
TEST_F(WebviewDouble, MovesAndActivationReachTheRuntimeAndTheFolderGivesTheKind) {
  const char* record = std::getenv("VELQUIST_WEBVIEW_DOUBLE_RECORD");
  if (record == nullptr) GTEST_SKIP() << "the double records no calls";
  auto page = open_page("moved");
  ASSERT_TRUE(page);
  ASSERT_TRUE(heard.wait_for("load " + std::string(platform::application_origin) + "/index.html"));
  const auto window = reinterpret_cast<HWND>(page->native_window());
  const long moves = recorded(record, "ICoreWebView2Controller.NotifyParentWindowPositionChanged");
  ASSERT_TRUE(
      ::SetWindowPos(window, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  ASSERT_TRUE(
      ::SetWindowPos(window, nullptr, 90, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(recorded(record, "ICoreWebView2Controller.NotifyParentWindowPositionChanged"),
            moves + 2);
  const long focus = recorded(record, "ICoreWebView2Controller.MoveFocus");
  ::SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_GT(recorded(record, "ICoreWebView2Controller.MoveFocus"), focus);
  EXPECT_GE(
      recorded(
          record,
          "CreateWebViewEnvironmentWithOptionsInternal check_running_instance=true runtime_kind=1"),
      1);
}

// Files dragged from outside onto the page reach the drop handler with their
// paths and the point; the page's own handlers see no drop and it stays put.
TEST_F(WebviewDouble, FilesDroppedOnThePageGoToTheDropHandlerNotToThePage) {
  using DropFiles = BOOL(STDAPICALLTYPE*)(HWND, LPCWSTR, int, int);
  const auto drop_files = reinterpret_cast<DropFiles>(reinterpret_cast<void*>(::GetProcAddress(
      ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll"), "VelquistDoubleDropFiles")));
  if (drop_files == nullptr) GTEST_SKIP() << "the double cannot drag files (not under Wine)";
  const auto folder = std::filesystem::temp_directory_path() /
                      ("velquist-drop-" + std::to_string(::GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "picture.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
  std::ofstream(folder / "notes.txt") << "not a picture";
  auto page = open_page("dropped-on", true, [this](const platform::FileDrop& drop) {
    std::string line = "drop";
    for (const auto& path : drop.paths) line += " " + path.filename().string();
    heard.add(line + " at " + std::to_string(drop.x) + "," + std::to_string(drop.y));
  });
  ASSERT_TRUE(page);
  ASSERT_TRUE(heard.wait_for("load " + std::string(platform::application_origin) + "/index.html"));
  const std::wstring paths =
      (folder / "picture.png").wstring() + L"\n" + (folder / "notes.txt").wstring();
  ASSERT_TRUE(drop_files(reinterpret_cast<HWND>(page->native_window()), paths.c_str(), 100, 80));
  EXPECT_TRUE(heard.wait_for("drop picture.png notes.txt at 100,80"));
  // The page answers a message after the drop: by then it would have told of one.
  ASSERT_TRUE(page->post_message("after the drop"));
  ASSERT_TRUE(
      heard.wait_for("message echo:after the drop " + std::string(platform::application_origin)));
  for (const std::string& line : heard.snapshot()) {
    EXPECT_EQ(line.find("the page saw a drop"), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with("starting file:")) << line;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
