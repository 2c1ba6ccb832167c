#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "src/platform/environment.h"
#include "src/platform/webview.h"
#include "tests/support/test_files.h"

// Helpers for tests that drive real Chromium pages through the webview port.
namespace webview_test {

// Events arrive on the port's threads; a test waits for them with a cap, so a
// broken browser fails the test instead of hanging it. The caps are generous:
// under a parallel test run many browsers start at once.
inline constexpr std::chrono::seconds event_wait_limit{60};
inline constexpr std::chrono::milliseconds browser_step_limit_ms{60000};

template <class T>
class Inbox {
 public:
  void push(T value) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(value));
    }
    arrived_.notify_all();
  }

  // Every item there now, removed, in arrival order.
  std::vector<T> take_all() {
    std::lock_guard lock(mutex_);
    std::vector<T> all(std::make_move_iterator(items_.begin()),
                       std::make_move_iterator(items_.end()));
    items_.clear();
    return all;
  }

  // The first item that matches, removed; nothing after the wait limit.
  std::optional<T> wait_for(const std::function<bool(const T&)>& matches = [](const T&) {
    return true;
  }) {
    std::unique_lock lock(mutex_);
    std::optional<T> found;
    arrived_.wait_for(lock, event_wait_limit, [&] {
      for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (matches(*it)) {
          found = std::move(*it);
          items_.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<T> items_;
};

// A folder of its own for each test, removed afterwards.
class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("velquist-webview-") {}
};

// In-memory pages of the application origin, keyed by path.
inline platform::PageRequestHandler serve_pages(std::map<std::string, std::string> pages) {
  return [pages = std::move(pages)](const platform::PageRequest& request) {
    std::string path = request.url.substr(platform::application_origin.size());
    if (auto query = path.find('?'); query != std::string::npos) path.resize(query);
    auto found = pages.find(path);
    if (found == pages.end())
      return platform::PageResponse{404, {{"Content-Type", "text/plain"}}, "missing " + path};
    return platform::PageResponse{
        200, {{"Content-Type", "text/html; charset=utf-8"}}, found->second};
  };
}

inline std::string app_url(std::string_view path) {
  return std::string(platform::application_origin) + std::string(path);
}

}  // namespace webview_test
