#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/core/json.h"
#include "src/shell/app.h"
#include "src/shell/builder.h"
#include "src/shell/testing/fake_webview.h"

namespace shell::test {

// Long enough for the real engines (OCR, SQLite, HTTP) on a loaded machine; an
// answer that comes ends the wait at once.
inline constexpr std::chrono::milliseconds wait_limit{30000};

// Admits every "plugin:" call except the commands listed, from any label.
inline AdmissionHook admit_all_except(std::vector<std::string> refused = {}) {
  return [refused = std::move(refused)](
             const AdmissionRequest& request) -> std::optional<std::vector<Grant>> {
    for (const auto& name : refused) {
      if (request.command == name) return std::nullopt;
    }
    return std::vector<Grant>{Grant{}};
  };
}

// An app on the fake webview with windows and their webviews; the test thread
// is its main thread and plays every page.
class Harness {
 public:
  struct Surface {
    std::string window;
    std::string webview;
  };

  explicit Harness(Builder builder, std::vector<Surface> surfaces = {{"main", "main"}}) {
    builder.webview_environment(platform::WebviewEnvironmentOptions{},
                                testing::FakeWebviewEnvironment::factory(&environment));
    auto built = builder.build();
    if (!built) {
      ADD_FAILURE() << "build failed: " << built.error();
      return;
    }
    app = *built;
    waker_->app = app.get();
    for (const Surface& surface : surfaces) {
      if (!app->window(surface.window)) {
        auto created =
            app->create_window(WindowOptions{surface.window, surface.window, {}, {800, 600}, true});
        EXPECT_TRUE(created) << created.error();
      }
      auto created = app->create_webview(surface.window,
                                         WebviewConfig{surface.webview, "/index.html", {}, {}});
      EXPECT_TRUE(created) << created.error();
      // Answers from pool threads wake the main loop, which the test drives.
      if (auto page_ptr = environment->webview(surface.webview)) {
        page_ptr->set_post_observer([waker = waker_] { waker->wake(); });
      }
    }
  }

  ~Harness() {
    // A pool thread must never end up holding the app's last reference.
    std::lock_guard lock(waker_->mutex);
    waker_->app = nullptr;
  }

  testing::FakeWebview& page(std::string_view label = "main") {
    auto found = environment->webview(label);
    EXPECT_TRUE(found) << "no page " << label;
    return *found;
  }

  // Drives the main loop until the page holds a message that matches.
  std::optional<core::Json> next(testing::FakeWebview& page,
                                 const std::function<bool(const core::Json&)>& match) {
    std::optional<core::Json> found;
    app->run_until(
        [&] {
          found = page.take(match);
          return found.has_value();
        },
        wait_limit);
    return found;
  }

  std::optional<core::Json> answer(testing::FakeWebview& page, std::uint64_t id) {
    return next(page, [id](const core::Json& message) {
      return message.value("kind", "") == "answer" && message.value("id", std::uint64_t{0}) == id;
    });
  }

  // Calls and waits for the answer.
  core::Json call(std::string_view command, core::Json payload = core::Json::object(),
                  std::string_view label = "main") {
    auto& target = page(label);
    const auto id = target.invoke(command, std::move(payload));
    auto got = answer(target, id);
    EXPECT_TRUE(got) << "no answer to " << command;
    return got.value_or(core::Json());
  }

  // Runs everything queued on the main thread so far.
  void drain() {
    bool done = false;
    app->post_to_main_thread([&] { done = true; });
    app->run_until([&] { return done; }, wait_limit);
  }

  std::shared_ptr<testing::FakeWebviewEnvironment> environment;
  std::shared_ptr<App> app;

 private:
  struct Waker {
    void wake() {
      std::lock_guard lock(mutex);
      if (app) app->post_to_main_thread([] {});
    }
    std::mutex mutex;
    App* app = nullptr;  // guarded by mutex
  };
  std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
};

inline bool is_event(const core::Json& message, std::string_view name) {
  return message.value("kind", "") == "event" && message.value("event", "") == name;
}

}  // namespace shell::test
