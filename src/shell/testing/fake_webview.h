#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "src/core/json.h"
#include "src/platform/webview.h"

// A webview environment without a browser, for tests and benchmarks: the test
// plays the page. It keeps the port's threading contract: every callback runs
// on the environment's one callback thread, in order, never inline.
namespace shell::testing {

class FakeWebviewEnvironment;

// One fake page. The test sends the page's messages and reads what native
// code posted to it.
class FakeWebview final : public platform::Webview {
 public:
  FakeWebview(std::weak_ptr<FakeWebviewEnvironment> environment, platform::WebviewOptions options);

  // platform::Webview
  const std::string& label() const override { return label_; }
  core::Status navigate(std::string_view url) override;
  core::Status add_initialization_script(std::string_view script) override;
  core::Status post_message(std::string_view text) override;
  // To the main frame's posts when document is empty, else to that frame's.
  core::Status post_message_to(std::string_view document, std::string_view text) override;
  // As the two, in one message: counted in messages_posted_together.
  core::Status post_messages_then_to(std::span<const std::string> texts, std::string_view document,
                                     std::string_view text) override;
  void evaluate_script(std::string_view script,
                       std::function<void(core::Result<std::string>)> done) override;
  core::Status set_visible(bool visible) override;
  core::Status set_bounds(const platform::WebviewBounds& bounds) override;
  // Taken at once as the two above; a refusal scripted by fail_page_steps_late
  // goes to late on the callback thread.
  core::Status set_visible_without_waiting(bool visible,
                                           platform::WebviewLateFailure late) override;
  core::Status set_bounds_without_waiting(const platform::WebviewBounds& bounds,
                                          platform::WebviewLateFailure late) override;
  core::Status close() override;
  void set_memory_usage_target(platform::MemoryUsageTargetLevel level,
                               platform::MemoryUsageTargetDone done) override;
  core::Result<void, platform::WebviewCallFailure> call_devtools_protocol_method(
      std::string_view method, std::string_view params_json,
      platform::DevtoolsProtocolDone done) override;
  std::uintptr_t native_window() const override { return native_window_.load(); }
  std::optional<std::string> process_failures_unwatched() const override { return unwatched_; }
  // The window the page says it lives in (a stand-in desktop window); 0: none.
  void set_native_window(std::uintptr_t hwnd) { native_window_.store(hwnd); }

  // --- the runtime's side ---
  // How the next memory-target calls answer: at once on the callback thread
  // with success or the failure, or never until answer_held_memory_targets.
  enum class MemoryTargetAnswer { succeed, fail, hold };
  void script_memory_target(MemoryTargetAnswer answer, platform::WebviewCallFailure failure = {});
  // The levels asked for so far, in order.
  std::vector<platform::MemoryUsageTargetLevel> memory_target_requests() const;
  // Answers the held calls now (on the callback thread) with success.
  void answer_held_memory_targets();

  // The visibility and bounds changes sent without waiting from now on are
  // taken, then refused later with failure.
  void fail_page_steps_late(std::string failure);
  // How many visibility and bounds changes waited for the runtime so far.
  std::size_t page_steps_waited() const;

  // How the next DevTools calls answer: refused with a failure, or taken and
  // completed on the callback thread with the code and result text.
  struct DevtoolsAnswer {
    std::optional<platform::WebviewCallFailure> refused;
    std::uint32_t error_code = 0;
    std::string result_json = "{}";
  };
  void script_devtools_answer(DevtoolsAnswer answer);
  // The methods called so far, in order.
  std::vector<std::string> devtools_methods() const;

  // --- the page's side ---
  // Sends text as the page would with the post function, from the current URL's
  // origin unless one is given.
  void send(std::string text, std::optional<std::string> origin = std::nullopt);
  // Sends text from an embedded frame's document of the current URL's origin.
  void send_from_frame(std::string text, std::string document);
  // The first text native code posted to that frame document, removed; nullopt when none. Does not
  // wait.
  std::optional<std::string> take_frame_post(const std::string& document);
  // Sends a call {id, cmd, payload} and returns its id.
  std::uint64_t invoke(std::string_view command,
                       core::Json payload = core::Json(core::Json::value_t::object));
  // A navigation to a new document at url, as a navigation or reload makes
  // it: start_navigation, then commit.
  void load(std::string url);
  // Runs the navigation-starting handler on the callback thread.
  void start_navigation(std::string url);
  // A new document at url is committed: runs the page-load handler on the
  // callback thread.
  void commit(std::string url);
  // Files a person dropped on the page: runs the drop handler on the
  // callback thread.
  void drop_files(platform::FileDrop drop);
  // Requests a page-scheme URL through the app's handler, as the browser would.
  platform::PageResponse request(std::string url);

  // Waits until a posted message satisfies match; removes and returns it.
  // nullopt after limit.
  std::optional<core::Json> wait_for(const std::function<bool(const core::Json&)>& match,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::optional<core::Json> wait_for_answer(
      std::uint64_t id, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The first posted message that satisfies match, removed; nullopt when none. Does not wait.
  std::optional<core::Json> take(const std::function<bool(const core::Json&)>& match);
  // Runs after every post (on the posting thread), e.g. to wake a loop that waits for answers.
  void set_post_observer(std::function<void()> observer);
  // Everything posted so far (raw texts), removed.
  std::vector<std::string> take_posted();
  // How many posts of several texts in one message there were, each as the
  // number of texts it carried.
  std::vector<std::size_t> messages_posted_together() const;

  std::string url() const;
  bool visible() const;
  platform::WebviewBounds bounds() const;
  bool closed() const;
  std::vector<std::string> initialization_scripts() const;
  // Every script native code evaluated, in order.
  std::vector<std::string> evaluated_scripts() const;

 private:
  friend class FakeWebviewEnvironment;
  void refuse_later(std::optional<std::string> refusal, platform::WebviewLateFailure late);

  std::weak_ptr<FakeWebviewEnvironment> environment_;
  std::string label_;
  platform::PageRequestHandler on_page_request_;
  platform::PageMessageHandler on_message_;
  platform::PageLoadHandler on_page_load_;
  platform::FileDropHandler on_file_drop_;
  platform::NavigationStartingHandler on_navigation_starting_;
  std::optional<std::string> unwatched_;  // fixed at creation

  mutable std::mutex mutex_;
  std::condition_variable posted_changed_;
  // Guarded by mutex_.
  std::string url_;
  std::vector<std::string> evaluated_;
  bool visible_ = true;
  platform::WebviewBounds bounds_;
  std::size_t page_steps_waited_ = 0;
  std::optional<std::string> late_page_step_failure_;
  bool closed_ = false;
  std::vector<std::string> scripts_;
  std::deque<std::string> posted_;
  std::deque<std::pair<std::string, std::string>> frame_posts_;  // document, text
  std::vector<std::size_t> posted_together_;
  std::function<void()> post_observer_;
  std::uint64_t next_call_id_ = 1;
  MemoryTargetAnswer memory_target_answer_ = MemoryTargetAnswer::succeed;
  platform::WebviewCallFailure memory_target_failure_;
  std::vector<platform::MemoryUsageTargetLevel> memory_target_requests_;
  std::vector<platform::MemoryUsageTargetDone> held_memory_targets_;
  DevtoolsAnswer devtools_answer_;
  std::vector<std::string> devtools_methods_;
  std::atomic<std::uintptr_t> native_window_{0};
};

class FakeWebviewEnvironment final : public platform::WebviewEnvironment,
                                     public std::enable_shared_from_this<FakeWebviewEnvironment> {
 public:
  explicit FakeWebviewEnvironment(platform::WebviewEnvironmentOptions options);
  ~FakeWebviewEnvironment() override;

  // A factory for Builder::webview_environment that hands out this environment.
  static std::function<core::Result<std::shared_ptr<platform::WebviewEnvironment>>(
      platform::WebviewEnvironmentOptions)>
  factory(std::shared_ptr<FakeWebviewEnvironment>* created);

  // platform::WebviewEnvironment
  core::Result<std::shared_ptr<platform::Webview>> create_webview(
      platform::WebviewOptions options) override;
  core::Result<std::vector<platform::BrowserProcess>> process_ids() override;
  core::Status close() override;

  std::shared_ptr<FakeWebview> webview(std::string_view label) const;
  // Reports a failure through the port, as a crashed browser would.
  void fail(platform::WebviewFailure failure);
  // Runs task on the callback thread.
  void post_callback(std::function<void()> task);
  // Pages made from now on say their failures go unreported, for this reason.
  void refuse_failure_watch(std::string reason);

 private:
  void callback_loop();

  platform::WebviewEnvironmentOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_.
  std::deque<std::function<void()>> callbacks_;
  bool stopping_ = false;
  bool closed_ = false;
  std::map<std::string, std::shared_ptr<FakeWebview>, std::less<>> webviews_;
  std::optional<std::string> refused_watch_;
  std::thread callback_thread_;
};

}  // namespace shell::testing
