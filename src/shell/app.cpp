#include "src/shell/app.h"

#include <exception>
#include <thread>

#include "src/core/fatal_panic.h"
#include "src/shell/log.h"

namespace shell {

namespace {

constexpr std::string_view app_log_target = "shell::app";

}  // namespace

App::App() {
  gate_->app = this;
  gate_->live.store(this);
}

App::~App() {
  // Port callbacks stop reaching the app first, then running tasks finish and
  // queued ones are dropped (their calls answer while the pages still exist).
  {
    std::lock_guard lock(gate_->mutex);
    gate_->app = nullptr;
  }
  // A message being handed on takes moments: it only posts to the main thread.
  gate_->live.store(nullptr);
  while (gate_->inside.load() != 0) std::this_thread::yield();
  if (runtime_) runtime_->shutdown();
  std::vector<std::shared_ptr<platform::Webview>> ports;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, record] : webviews_) {
      if (record.port) ports.push_back(record.port);
    }
    webviews_.clear();
    windows_.clear();
  }
  for (auto& port : ports) (void)port->close();
  ports.clear();
  std::shared_ptr<platform::WebviewEnvironment> environment;
  {
    std::lock_guard lock(environment_mutex_);
    environment.swap(environment_);
  }
  if (environment) (void)environment->close();
}

bool App::Link::run(const std::function<void(App&)>& use) const {
  std::lock_guard lock(gate_->mutex);
  if (!gate_->app) return false;
  use(*gate_->app);
  return true;
}

App::Link App::link() const {
  Link link;
  link.gate_ = gate_;
  return link;
}

void App::post_to_main_thread(std::function<void()> task) {
  loop_->post([task = std::move(task)] {
    // A fault in a dispatch leaves the program in a state nobody can vouch
    // for: it is reported and the process ends with 101, without exit work.
    try {
      task();
    } catch (...) {
      core::end_process_with_panic(core::panic_info_for(std::current_exception()));
    }
  });
}

void App::run_on_main_thread(std::function<void()> task) {
  if (is_main_thread()) {
    task();
  } else {
    post_to_main_thread(std::move(task));
  }
}

int App::run(RunEventHandler handler) {
  run_event_handler_ = std::move(handler);
  // Ready comes first, before work queued ahead of the loop (an early exit request).
  RunEvent ready;
  ready.kind = RunEventKind::ready;
  deliver_run_event(ready);
  const int code = loop_->run();
  loop_ended_.store(true);
  return code;
}

core::Status App::run_on_main_thread_checked(std::function<void()> task) {
  if (loop_ended_.load()) return core::fail(std::string(main_loop_ended_text));
  run_on_main_thread(std::move(task));
  return {};
}

bool App::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return loop_->run_until(done, limit);
}

void App::exit(int code) {
  post_to_main_thread([this, code] { request_exit(code, false); });
}

void App::restart() {
  post_to_main_thread([this] { request_exit(0, true); });
}

void App::request_exit(int code, bool restart) {
  if (exiting_) return;
  RunEvent requested;
  requested.kind = RunEventKind::exit_requested;
  requested.exit_code = code;
  requested.restart = restart;
  deliver_run_event(requested);
  if (requested.exit_prevented()) {
    log(LogLevel::info, app_log_target, "the exit request was prevented");
    return;
  }
  exiting_ = true;
  RunEvent ending;
  ending.kind = RunEventKind::exit;
  ending.exit_code = code;
  ending.restart = restart;
  deliver_run_event(ending);
  restart_requested_.store(restart);
  loop_->quit(code);
  // A quit loop runs no further task: work that needs this thread fails from now on.
  loop_ended_.store(true);
}

void App::deliver_run_event(RunEvent& event) {
  for (const Service& service : services_) {
    if (service.run_event_hook()) service.run_event_hook()(*this, event);
  }
  if (run_event_handler_) run_event_handler_(*this, event);
}

void App::deliver_window_event(const WindowEvent& event) {
  for (const Service& service : services_) {
    if (service.window_event_hook()) service.window_event_hook()(*this, event);
  }
  if (window_event_listener_) window_event_listener_(*this, event);
}

void App::on_webview_failure(const platform::WebviewFailure& failure) {
  log(LogLevel::error, app_log_target,
      "webview failure " + std::string(platform::webview_failure_kind_text(failure.kind)) +
          (failure.webview_label.empty() ? "" : " webview=" + failure.webview_label) +
          (failure.detail.empty() ? "" : " detail=" + failure.detail));
  RunEvent event;
  event.kind = RunEventKind::webview_failed;
  event.failure = failure;
  deliver_run_event(event);
  if (exiting_) return;
  // A window whose page ended can answer nothing any more: it goes, and its
  // Destroyed event lets the program bring it back. After the browser itself
  // ended every page is gone, and the next page starts a browser of its own.
  std::vector<std::string> ended;
  std::shared_ptr<platform::WebviewEnvironment> ended_browser;
  if (failure.kind == platform::WebviewFailureKind::page_crashed) {
    if (auto window = webview_window(failure.webview_label)) ended.push_back(*window);
  } else {
    for (const WindowInfo& window : windows()) {
      if (!window.webviews.empty()) ended.push_back(window.label);
    }
    std::lock_guard lock(environment_mutex_);
    ended_browser.swap(environment_);
  }
  for (const std::string& label : ended) {
    log(LogLevel::warn, app_log_target, "window " + label + " is destroyed: its page ended");
    (void)destroy_window(label);
  }
  if (ended_browser) (void)ended_browser->close();
}

}  // namespace shell
