// The webview stand-in's pages live in model windows: the window carries the
// program's label and title, and the page's viewport and visibility follow it,
// whoever changes the model window and from whichever thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/control_ops.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/standin/webview_pages.h"
#include "src/platform/webview.h"
#include "src/platform/windowing.h"
#include "tests/platform/devtools_port_client.h"
#include "tests/platform/webview_test_support.h"

namespace platform::standin {
namespace {

using webview_test::app_url;
using webview_test::Inbox;

// Reports the viewport whenever it changes or the page is hidden or shown.
const std::string viewport_page = R"(<script>
  const report = () => __VELQUIST_IPC_POST__(document.visibilityState + ':' + innerWidth + 'x' + innerHeight);
  addEventListener('visibilitychange', report);
  addEventListener('resize', report);
  report();
</script>)";

struct ModelBrowser {
  core::ManualClock clock;
  DesktopScope desktop{clock};
  webview_test::TempFolder folder;
  Inbox<std::string> reports;
  Inbox<std::pair<std::string, FileDrop>> drops;
  std::shared_ptr<WebviewEnvironment> environment;

  explicit ModelBrowser(std::vector<std::string> browser_arguments = {}) {
    desktop->set_monitors(
        {MonitorSpec{"\\\\.\\DISPLAY1", {0, 0, 1280, 800}, {0, 0, 1280, 760}, 96, true}});
    WebviewEnvironmentOptions options;
    options.user_data_folder = folder.path() / "profile";
    options.operation_timeout = webview_test::browser_step_limit_ms;
    options.creation_timeout = webview_test::browser_step_limit_ms;
    options.browser_arguments = std::move(browser_arguments);
    auto created = create_webview_environment(std::move(options));
    if (!created) ADD_FAILURE() << created.error();
    environment = created.value_or(nullptr);
  }

  ~ModelBrowser() {
    if (environment) (void)environment->close();
  }

  std::shared_ptr<Webview> open(std::string window_label, bool visible, WebviewBounds bounds,
                                bool decorations = true, bool resizable = false) {
    WebviewOptions options;
    options.window_decorations = decorations;
    options.window_resizable = resizable;
    options.label = window_label;
    options.window_label = window_label;
    options.window_title = "Vel Quist " + window_label;
    options.url = app_url("/index.html");
    options.visible = visible;
    options.bounds = bounds;
    options.on_page_request = webview_test::serve_pages({{"/index.html", viewport_page}});
    options.on_message = [this](const PageMessage& message) { reports.push(message.text); };
    options.on_file_drop = [this, window_label](const FileDrop& drop) {
      drops.push({window_label, drop});
    };
    auto created = environment->create_webview(std::move(options));
    if (!created) ADD_FAILURE() << created.error();
    return created.value_or(nullptr);
  }

  bool reported(const std::string& text) {
    return reports.wait_for([&](const std::string& report) { return report == text; }).has_value();
  }
};

// Moves the window so that its client area has the size given, and names
// the viewport report that size brings.
struct ClientResizer {
  Hwnd hwnd;
  std::int32_t frame_width = 0;
  std::int32_t frame_height = 0;

  static std::optional<ClientResizer> of(Hwnd hwnd) {
    const auto window = get_window_rect(hwnd);
    const auto client = get_client_rect(hwnd);
    if (!window || !client) return std::nullopt;
    return ClientResizer{hwnd, window->width() - client->width(),
                         window->height() - client->height()};
  }

  bool place(std::int32_t left, std::int32_t top, std::int32_t client_width,
             std::int32_t client_height) const {
    return static_cast<bool>(set_window_pos(hwnd, null_hwnd, left, top, client_width + frame_width,
                                            client_height + frame_height,
                                            swp::nozorder | swp::noactivate));
  }

  static std::string visible_report(std::int32_t client_width, std::int32_t client_height) {
    return "visible:" + std::to_string(client_width) + "x" + std::to_string(client_height);
  }
};

TEST(WebviewModelWindow, PageWindowIsAModelWindowWithLabelTitleAndClientRect) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", true, {0, 0, 640, 480});
  ASSERT_TRUE(webview);
  const Hwnd hwnd = browser.desktop->find_window_by_label("main");
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(webview->native_window(), hwnd.value);
  auto info = browser.desktop->window_info(hwnd);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "Vel Quist main");
  EXPECT_EQ(info->process_id, browser.desktop->self_process_id());
  EXPECT_TRUE(info->visible);
  EXPECT_EQ(info->client_rect.width(), 640);
  EXPECT_EQ(info->client_rect.height(), 480);
  EXPECT_GT(info->rect.width(), info->client_rect.width()) << "a framed window has a frame";
  EXPECT_TRUE(browser.reported("visible:640x480"));
}

TEST(WebviewModelWindow, ViewportFollowsTheModelWindowMovedFromAnotherThread) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", true, {0, 0, 640, 480});
  ASSERT_TRUE(webview);
  ASSERT_TRUE(browser.reported("visible:640x480"));
  const auto resizer = ClientResizer::of(Hwnd{webview->native_window()});
  ASSERT_TRUE(resizer);
  struct Case {
    std::int32_t client_width;
    std::int32_t client_height;
  };
  const Case cases[] = {{700, 500}, {520, 360}, {900, 640}};
  for (const Case& c : cases) {
    // Another thread than the window's, as the control channel moves it.
    std::thread mover(
        [&] { EXPECT_TRUE(resizer->place(40, 30, c.client_width, c.client_height)); });
    mover.join();
    const std::string expected = ClientResizer::visible_report(c.client_width, c.client_height);
    EXPECT_TRUE(browser.reported(expected)) << expected;
  }
}

TEST(WebviewModelWindow, HideAndShowFollowTheModelWindowBothWays) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("translation", false, {0, 0, 400, 300});
  ASSERT_TRUE(webview);
  const Hwnd hwnd{webview->native_window()};
  ASSERT_TRUE(hwnd);
  EXPECT_FALSE(is_window_visible(hwnd)) << "a webview made hidden has a hidden window";
  EXPECT_TRUE(
      browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); }));

  // Through the port: the model window shows and hides with the page.
  ASSERT_TRUE(webview->set_visible(true));
  EXPECT_TRUE(is_window_visible(hwnd));
  EXPECT_TRUE(browser.reported("visible:400x300"));
  ASSERT_TRUE(webview->set_visible(false));
  EXPECT_FALSE(is_window_visible(hwnd));
  EXPECT_TRUE(
      browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); }));

  // Through the model, from another thread: the page follows.
  ASSERT_TRUE(webview->set_visible(true));
  EXPECT_TRUE(browser.reported("visible:400x300"));
  std::thread([&] { show_window(hwnd, sw::hide); }).join();
  EXPECT_TRUE(
      browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); }));
  std::thread([&] { show_window(hwnd, sw::shownoactivate); }).join();
  EXPECT_TRUE(browser.reported("visible:400x300"));
}

// A page whose window was hidden keeps drawing a while, off the screen and
// out of sight, so that a show soon after finds a frame drawn already; left
// hidden, it goes hidden for good and draws no more.
TEST(WebviewModelWindow, AHiddenPageDrawsAWhileThenGoesHiddenForGood) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  ScreenModel& screen = screen_model(browser.desktop.desktop());
  auto webview = browser.open("capsule", false, {100, 100, 300, 50}, false);
  ASSERT_TRUE(webview);
  const Hwnd hwnd{webview->native_window()};
  const auto placed = get_window_rect(hwnd);
  ASSERT_TRUE(placed);
  const Rect area = *placed;
  const BgraImage background = screen.compose(area);
  webview->evaluate_script("document.body.style.background = 'rgb(200, 40, 40)'", nullptr);
  std::thread([&] { show_window(hwnd, sw::shownoactivate); }).join();
  ASSERT_TRUE(browser.reported("visible:300x50"));
  const auto draws = [] {
    auto drawn = evaluate_in_page(
        "capsule",
        "Promise.race([new Promise((done) => requestAnimationFrame(() => done('drawn'))), "
        "new Promise((done) => setTimeout(() => done('no frame'), 1000))])");
    return drawn ? *drawn : drawn.error();
  };
  // The page goes hidden 2 s after its window did; a loaded machine may take
  // longer than that between the hide and the look at its frames. (Whether
  // the page itself reported hidden meanwhile is the browser's call: loaded,
  // it sometimes does for a window off every screen.)
  for (int round = 0; round < 2; ++round) {
    const auto hidden_at = std::chrono::steady_clock::now();
    std::thread([&] { show_window(hwnd, sw::hide); }).join();
    EXPECT_FALSE(is_window_visible(hwnd));
    EXPECT_EQ(screen.compose(area).pixels, background.pixels) << "nothing of it on the screen";
    const std::string drawn_while_hidden = draws();
    const bool soon =
        std::chrono::steady_clock::now() - hidden_at < std::chrono::milliseconds(1500);
    if (soon) {
      EXPECT_EQ(drawn_while_hidden, "\"drawn\"") << "it draws on for a while";
    }
    std::thread([&] { show_window(hwnd, sw::shownoactivate); }).join();
    EXPECT_EQ(draws(), "\"drawn\"");
    EXPECT_NE(screen.compose(area).pixels, background.pixels) << "the page on the screen again";
  }
  (void)browser.reports.take_all();
  std::thread([&] { show_window(hwnd, sw::hide); }).join();
  EXPECT_TRUE(
      browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); }));
  EXPECT_EQ(draws(), "\"no frame\"") << "hidden for good, it draws no more";
  EXPECT_EQ(screen.compose(area).pixels, background.pixels);
  std::thread([&] { show_window(hwnd, sw::shownoactivate); }).join();
  EXPECT_TRUE(browser.reported("visible:300x50"));
  EXPECT_EQ(draws(), "\"drawn\"");
  EXPECT_NE(screen.compose(area).pixels, background.pixels);
}

// A capture of a page left alone composes its kept picture; each change the
// page makes, however soon after a capture, is on the next one.
TEST(WebviewModelWindow, EachCaptureShowsWhatThePageChangedSinceTheLastOne) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  ScreenModel& screen = screen_model(browser.desktop.desktop());
  auto webview = browser.open("main", true, {100, 100, 300, 200}, false);
  ASSERT_TRUE(webview);
  ASSERT_TRUE(browser.reported("visible:300x200"));
  const Hwnd hwnd{webview->native_window()};
  const auto placed = get_window_rect(hwnd);
  ASSERT_TRUE(placed);
  const Point middle{(placed->left + placed->right) / 2, (placed->top + placed->bottom) / 2};
  const Rect area{middle.x - 2, middle.y - 2, middle.x + 2, middle.y + 2};
  const std::uint32_t colours[] = {0xFFC82828u, 0xFF28C828u, 0xFF2828C8u, 0xFFC8C828u};
  for (int round = 0; round < 8; ++round) {
    const std::uint32_t colour = colours[round % std::size(colours)];
    const std::string css = "rgb(" + std::to_string((colour >> 16) & 0xFF) + ", " +
                            std::to_string((colour >> 8) & 0xFF) + ", " +
                            std::to_string(colour & 0xFF) + ")";
    // Changed by a new node, then by an attribute alone.
    const std::string fill = "position: fixed; inset: 0; background: " + css;
    const std::string change =
        round % 2 == 0
            ? "document.getElementById('fill')?.remove(); "
              "document.documentElement.insertAdjacentHTML('beforeend', '<div id=\"fill\" "
              "style=\"" +
                  fill + "\"></div>'); 'done'"
            : "document.getElementById('fill').setAttribute('style', '" + fill + "'); 'done'";
    auto changed = evaluate_in_page("main", change);
    ASSERT_TRUE(changed) << changed.error();
    const BgraImage shown = screen.compose(area);
    EXPECT_EQ(shown.pixel(2, 2), colour) << "round " << round;
    EXPECT_EQ(screen.compose(area).pixels, shown.pixels) << "unchanged since, round " << round;
  }
}

// A window shown again keeps its page's viewport when only its place
// changed, and takes the new one when it was resized while hidden.
TEST(WebviewModelWindow, AWindowShownAgainHasTheViewportOfItsClientArea) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("translation", true, {0, 0, 400, 300});
  ASSERT_TRUE(webview);
  ASSERT_TRUE(browser.reported("visible:400x300"));
  const auto resizer = ClientResizer::of(Hwnd{webview->native_window()});
  ASSERT_TRUE(resizer);
  struct Case {
    std::int32_t left;
    std::int32_t client_width;
    std::int32_t client_height;
  };
  const Case cases[] = {{200, 400, 300}, {60, 400, 300}, {60, 520, 360}, {300, 400, 300}};
  for (const Case& c : cases) {
    ASSERT_TRUE(webview->set_visible(false));
    ASSERT_TRUE(
        browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); }));
    (void)browser.reports.take_all();
    ASSERT_TRUE(resizer->place(c.left, 40, c.client_width, c.client_height));
    ASSERT_TRUE(webview->set_visible(true));
    const std::string expected = ClientResizer::visible_report(c.client_width, c.client_height);
    EXPECT_TRUE(browser.reported(expected)) << expected << " at " << c.left;
  }
}

TEST(WebviewModelWindow, AnUndecoratedPageWindowIsABorderlessPopupWhoseClientAreaIsTheWindow) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("capsule", false, {0, 0, 300, 50}, false);
  ASSERT_TRUE(webview);
  const Hwnd hwnd{webview->native_window()};
  auto style = get_window_long_ptr(hwnd, gwl::style);
  ASSERT_TRUE(style);
  EXPECT_NE(static_cast<std::uint32_t>(*style) & ws::popup, 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(*style) & (ws::caption | ws::thickframe), 0u)
      << "no caption, no sizing border";
  auto info = browser.desktop->window_info(hwnd);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->rect, info->client_rect) << "the page is the whole window";
  EXPECT_EQ(info->client_rect.width(), 300);
  EXPECT_EQ(info->client_rect.height(), 50);
}

// A resizable undecorated window keeps the page over the whole window and
// a sizing border along its edge: a drag there runs the system's sizing loop,
// held to the window's minimum track size, and the page follows.
TEST(WebviewModelWindow, AResizablePageWindowIsSizedByDraggingItsBorder) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", true, {0, 0, 600, 400}, false, true);
  ASSERT_TRUE(webview);
  const Hwnd hwnd{webview->native_window()};
  const auto style = static_cast<std::uint32_t>(get_window_long_ptr(hwnd, gwl::style).value_or(0));
  EXPECT_NE(style & ws::thickframe, 0u) << "a sizing border";
  EXPECT_EQ(style & ws::caption, 0u) << "no caption";
  auto info = browser.desktop->window_info(hwnd);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->rect, info->client_rect) << "the page is the whole window";
  ASSERT_TRUE(browser.reported(ClientResizer::visible_report(600, 400)));
  const Rect start = info->rect;

  // What the window hears of the loop, in order; its minimum is 500 x 300.
  // Shared with the procedure, which outlives the test's locals.
  struct Heard {
    std::mutex mutex;
    std::vector<std::uint32_t> messages;  // guarded by mutex
  };
  auto heard = std::make_shared<Heard>();
  auto previous = std::make_shared<WindowProc>();
  auto replaced = set_window_proc(
      hwnd, [heard, previous](Hwnd window, std::uint32_t message, WParam wparam, LParam lparam) {
        if (message == wm::entersizemove || message == wm::exitsizemove ||
            message == wm::getminmaxinfo || message == wm::sizing) {
          std::lock_guard lock(heard->mutex);
          auto& messages = heard->messages;
          if (messages.empty() || messages.back() != message) messages.push_back(message);
        }
        if (message == wm::getminmaxinfo) {
          reinterpret_cast<MinMaxInfo*>(lparam)->min_track_size = Point{500, 300};
          return LResult{0};
        }
        return call_window_proc(*previous, window, message, wparam, lparam);
      });
  ASSERT_TRUE(replaced);
  *previous = std::move(*replaced);
  EXPECT_EQ(send_message(hwnd, wm::nchittest, 0,
                         static_cast<LParam>(((start.top + 100) << 16) | (start.left + 2))),
            ht::left)
      << "the left border gives HTLEFT";

  const auto move_by = [&](std::int32_t dx, std::int32_t dy) {
    browser.desktop->inject_mouse(MouseInput{.dx = dx, .dy = dy, .flags = mouseeventf::move});
  };
  const Point at = get_cursor_pos().value_or(Point{});
  move_by(start.left + 2 - at.x, start.top + 100 - at.y);
  browser.desktop->inject_mouse(MouseInput{.flags = mouseeventf::leftdown});
  move_by(-50, 0);  // wider by 50
  EXPECT_EQ(get_window_rect(hwnd)->width(), 650);
  move_by(200, 0);  // narrower than the minimum: held at it
  browser.desktop->inject_mouse(MouseInput{.flags = mouseeventf::leftup});
  const Rect after = *get_window_rect(hwnd);
  EXPECT_EQ(after.width(), 500);
  EXPECT_EQ(after.right, start.right) << "the opposite edge stays";
  EXPECT_EQ(after.height(), start.height());
  {
    std::lock_guard lock(heard->mutex);
    EXPECT_EQ(heard->messages, (std::vector<std::uint32_t>{wm::entersizemove, wm::getminmaxinfo,
                                                           wm::sizing, wm::exitsizemove}));
  }
  EXPECT_TRUE(browser.reported(ClientResizer::visible_report(500, 400))) << "the page follows";
}

// A page made hidden has its window's size from the start, so its first
// show neither resizes nor restyles it (the panel's first show came in front
// of the person's first action).
TEST(WebviewModelWindow, APageMadeHiddenHasItsSizeBeforeItsFirstShow) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("translation", false, {0, 0, 400, 300});
  ASSERT_TRUE(webview);
  const auto hidden =
      browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); });
  ASSERT_TRUE(hidden);
  EXPECT_EQ(*hidden, "hidden:400x300");
  ASSERT_TRUE(webview->set_visible(true));
  ASSERT_TRUE(browser.reported("visible:400x300"));
  // A report of a later resize would come after the visible one.
  ASSERT_TRUE(webview->set_visible(false));
  ASSERT_TRUE(
      browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); }));
  for (const std::string& report : browser.reports.take_all())
    EXPECT_TRUE(report.ends_with(":400x300")) << report;
}

// A small page made hidden (as the capsule is) and shown later becomes
// visible and can be captured, as the control channel's page.shot and
// screen.grab do.
TEST(WebviewModelWindow, APageMadeHiddenAndShownLaterCanBeCaptured) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("capsule", false, {0, 0, 300, 50}, false);
  ASSERT_TRUE(webview);
  const Hwnd hwnd{webview->native_window()};
  EXPECT_TRUE(
      browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); }));
  std::thread([&] { show_window(hwnd, sw::shownoactivate); }).join();
  ASSERT_TRUE(browser.reported("visible:300x50")) << "a window this small is shown and painted";
  auto png = capture_page_png("capsule");
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->rfind("iVBORw0KGgo", 0), 0u) << "a PNG in Base64";
}

// A capture of the screen that found one of the program's windows shown asks
// for its page's picture after the window was hidden (the person closed it
// meanwhile): it gets what the window showed last at once, as a capture on
// Windows never waits, not after the browser's time limit (Chromium answers
// a picture of a page it stopped painting only then).
TEST(WebviewModelWindow, ACaptureThatFoundAWindowShownDoesNotWaitOnItsPageHiddenSince) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("translation", true, {100, 100, 400, 300});
  ASSERT_TRUE(webview);
  ASSERT_TRUE(browser.reported("visible:400x300"));
  // A running animation: every capture needs a new picture.
  webview->evaluate_script(
      "document.head.insertAdjacentHTML('beforeend', '<style>@keyframes pulse { to { opacity: 0.5 "
      "} } body { animation: pulse 1s infinite alternate }</style>')",
      nullptr);
  const Hwnd hwnd{webview->native_window()};
  ScreenModel& screen = screen_model(browser.desktop.desktop());
  for (int round = 0; round < 10; ++round) {
    const auto shown = browser.desktop->window_info(hwnd);
    ASSERT_TRUE(shown && shown->visible);
    const auto first = screen.client_content(*shown);
    ASSERT_TRUE(first) << "a shown page is pictured";
    std::thread([&] { show_window(hwnd, sw::hide); }).join();
    const auto start = std::chrono::steady_clock::now();
    const auto late = screen.client_content(*shown);
    const auto took = std::chrono::steady_clock::now() - start;
    // Far below the browser's time limit: a capture that waited for it took all of it.
    EXPECT_LT(took, webview_test::browser_step_limit_ms / 4);
    ASSERT_TRUE(late) << "what the window showed last";
    EXPECT_EQ(late->width, first->width);
    EXPECT_EQ(late->height, first->height);
    ASSERT_TRUE(
        browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); }));
    std::thread([&] { show_window(hwnd, sw::shownoactivate); }).join();
    ASSERT_TRUE(browser.reported("visible:400x300"));
  }
}

// A developer's tool attached beside the program takes clipped pictures of a
// page (an element's screenshot) while the program pictures the page for the
// screen: the page keeps its viewport. A picture taken on the session that
// pins the viewport restored the view size it saw at its start, at times the
// tool's clip, and left the page that small for good.
TEST(WebviewModelWindow, APageKeepsItsViewportWhileAnotherToolTakesClippedPictures) {
  ModelBrowser browser({"--remote-debugging-port=0"});
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("main", true, {0, 0, 900, 600});
  ASSERT_TRUE(webview);
  ASSERT_TRUE(browser.reported("visible:900x600"));
  webview_test::DevtoolsPortClient tool;
  ASSERT_TRUE(tool.connect(browser.folder.path()));
  const auto targets = tool.call("Target.getTargets", nlohmann::json::object());
  ASSERT_TRUE(targets);
  std::string target;
  for (const auto& info : (*targets)["targetInfos"]) {
    if (info.value("url", "").ends_with("/index.html")) target = info.value("targetId", "");
  }
  ASSERT_FALSE(target.empty());
  const auto attached =
      tool.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
  ASSERT_TRUE(attached);
  const std::string session = attached->value("sessionId", "");
  std::atomic<bool> picturing{true};
  std::thread pictures([&] {
    while (picturing) (void)capture_page_png("main");
  });
  const nlohmann::json clip = {
      {"x", 300}, {"y", 200}, {"width", 331}, {"height", 174}, {"scale", 1}};
  bool answered = true;
  for (int round = 0; round < 60 && answered; ++round) {
    answered = tool.call("Page.captureScreenshot", {{"format", "png"}, {"clip", clip}}, session)
                   .has_value();
  }
  picturing = false;
  pictures.join();
  EXPECT_TRUE(answered) << "the tool's pictures";
  const auto size = evaluate_in_page("main", "innerWidth + 'x' + innerHeight");
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, "\"900x600\"");
}

// Sent without waiting, a change is the model window's at once, even while the
// browser answers nothing (a change that waited would stall there), and the
// page follows in order once the browser runs again.
TEST(WebviewModelWindow, ChangesSentWithoutWaitingAreTheModelsAtOnceAndThePagesInOrder) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("capsule", false, {0, 0, 300, 50}, false);
  ASSERT_TRUE(webview);
  const Hwnd hwnd{webview->native_window()};
  ASSERT_TRUE(
      browser.reports.wait_for([](const std::string& r) { return r.starts_with("hidden:"); }));
  const auto processes = browser.environment->process_ids();
  ASSERT_TRUE(processes && !processes->empty());
  const pid_t browser_pid = static_cast<pid_t>(processes->front().pid);
  ASSERT_EQ(::kill(browser_pid, SIGSTOP), 0);
  // However the test ends, the browser runs again (and the environment can end it).
  struct Resume {
    pid_t pid;
    ~Resume() { (void)::kill(pid, SIGCONT); }
  } resume{browser_pid};
  Inbox<std::string> late;
  const WebviewLateFailure record = [&late](const std::string& failure) { late.push(failure); };
  ASSERT_TRUE(webview->set_bounds_without_waiting({0, 0, 320, 60}, record));
  ASSERT_TRUE(webview->set_visible_without_waiting(true, record));
  EXPECT_TRUE(is_window_visible(hwnd));
  const auto client = get_client_rect(hwnd);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->width(), 320);
  EXPECT_EQ(client->height(), 60);
  ASSERT_EQ(::kill(browser_pid, SIGCONT), 0);
  EXPECT_TRUE(browser.reported("visible:320x60"));
  EXPECT_TRUE(late.take_all().empty());
}

TEST(WebviewModelWindow, ClosingThePageDestroysItsModelWindow) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto webview = browser.open("settings", true, {0, 0, 500, 400});
  ASSERT_TRUE(webview);
  const Hwnd hwnd{webview->native_window()};
  ASSERT_TRUE(is_window(hwnd));
  ASSERT_TRUE(webview->close());
  EXPECT_FALSE(is_window(hwnd));
  EXPECT_FALSE(browser.desktop->find_window_by_label("settings"));
}

}  // namespace
}  // namespace platform::standin

namespace platform::standin {
namespace {

// Files let go over a page's window, as a person drops them from a file
// manager: that page hears of them at the point in its viewport; a drop
// where no window is fails.
TEST(WebviewModelWindow, FilesDroppedOnAPagesWindowReachThatPage) {
  ModelBrowser browser;
  ASSERT_TRUE(browser.environment);
  auto ocr = browser.open("ocr", true, {0, 0, 400, 300});
  ASSERT_TRUE(ocr);
  ASSERT_TRUE(browser.reported("visible:400x300"));
  auto info = browser.desktop->window_info(browser.desktop->find_window_by_label("ocr"));
  ASSERT_TRUE(info);
  const ControlOpTable ops = make_control_op_table();
  const auto* drop = ops.find("files.drop");
  ASSERT_NE(drop, nullptr);
  const core::Json paths = core::Json::array({"/tmp/a picture.png", "/tmp/notes.txt"});
  auto taken = (*drop)(browser.desktop.desktop(), core::Json{{"x", info->client_rect.left + 30},
                                                             {"y", info->client_rect.top + 20},
                                                             {"paths", paths}});
  ASSERT_TRUE(taken) << taken.error();
  auto arrived = browser.drops.wait_for();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->first, "ocr");
  ASSERT_EQ(arrived->second.paths.size(), 2u);
  EXPECT_EQ(arrived->second.paths[0], std::filesystem::path("/tmp/a picture.png"));
  EXPECT_EQ(arrived->second.paths[1], std::filesystem::path("/tmp/notes.txt"));
  EXPECT_EQ(arrived->second.x, 30);
  EXPECT_EQ(arrived->second.y, 20);

  // Let go over the bare desktop, the files go to Explorer's desktop window, not to a page.
  auto on_desktop =
      (*drop)(browser.desktop.desktop(), core::Json{{"x", 1279}, {"y", 799}, {"paths", paths}});
  ASSERT_TRUE(on_desktop) << on_desktop.error();
  EXPECT_EQ((*on_desktop)["hwnd"], browser.desktop.desktop().shell_window().value);
  EXPECT_TRUE(browser.drops.take_all().empty());
}

}  // namespace
}  // namespace platform::standin
