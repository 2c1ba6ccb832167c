#include "src/shell/testing/fake_webview.h"

namespace shell::testing {

namespace {

std::string origin_of(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return "null";
  auto end = url.find('/', scheme + 3);
  return std::string(url.substr(0, end));
}

}  // namespace

FakeWebview::FakeWebview(std::weak_ptr<FakeWebviewEnvironment> environment,
                         platform::WebviewOptions options)
    : environment_(std::move(environment)),
      label_(std::move(options.label)),
      on_page_request_(std::move(options.on_page_request)),
      on_message_(std::move(options.on_message)),
      on_page_load_(std::move(options.on_page_load)),
      on_file_drop_(std::move(options.on_file_drop)),
      on_navigation_starting_(std::move(options.on_navigation_starting)),
      url_(std::move(options.url)),
      visible_(options.visible),
      bounds_(options.bounds.value_or(platform::WebviewBounds{0, 0, 800, 600})),
      scripts_(std::move(options.initialization_scripts)) {}

core::Status FakeWebview::navigate(std::string_view url) {
  std::lock_guard lock(mutex_);
  if (closed_) return core::fail("the webview is closed");
  url_ = std::string(url);
  return {};
}

core::Status FakeWebview::add_initialization_script(std::string_view script) {
  std::lock_guard lock(mutex_);
  if (closed_) return core::fail("the webview is closed");
  scripts_.emplace_back(script);
  return {};
}

core::Status FakeWebview::post_message(std::string_view text) {
  std::function<void()> observer;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return core::fail("the webview is closed");
    posted_.emplace_back(text);
    observer = post_observer_;
  }
  posted_changed_.notify_all();
  if (observer) observer();
  return {};
}

core::Status FakeWebview::post_message_to(std::string_view document, std::string_view text) {
  if (document.empty()) return post_message(text);
  std::function<void()> observer;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return core::fail("the webview is closed");
    frame_posts_.emplace_back(std::string(document), std::string(text));
    observer = post_observer_;
  }
  posted_changed_.notify_all();
  if (observer) observer();
  return {};
}

core::Status FakeWebview::post_messages_then_to(std::span<const std::string> texts,
                                                std::string_view document, std::string_view text) {
  std::function<void()> observer;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return core::fail("the webview is closed");
    for (const std::string& each : texts) posted_.push_back(each);
    if (document.empty()) {
      posted_.emplace_back(text);
    } else {
      frame_posts_.emplace_back(std::string(document), std::string(text));
    }
    posted_together_.push_back(texts.size() + 1);
    observer = post_observer_;
  }
  posted_changed_.notify_all();
  if (observer) observer();
  return {};
}

std::vector<std::size_t> FakeWebview::messages_posted_together() const {
  std::lock_guard lock(mutex_);
  return posted_together_;
}

std::optional<std::string> FakeWebview::take_frame_post(const std::string& document) {
  std::lock_guard lock(mutex_);
  for (auto it = frame_posts_.begin(); it != frame_posts_.end(); ++it) {
    if (it->first != document) continue;
    std::string text = std::move(it->second);
    frame_posts_.erase(it);
    return text;
  }
  return std::nullopt;
}

std::optional<core::Json> FakeWebview::take(const std::function<bool(const core::Json&)>& match) {
  std::lock_guard lock(mutex_);
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    auto parsed = core::parse_json(*it);
    if (parsed && match(*parsed)) {
      posted_.erase(it);
      return std::move(*parsed);
    }
  }
  return std::nullopt;
}

void FakeWebview::set_post_observer(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  post_observer_ = std::move(observer);
}

void FakeWebview::evaluate_script(std::string_view script,
                                  std::function<void(core::Result<std::string>)> done) {
  {
    std::lock_guard lock(mutex_);
    evaluated_.emplace_back(script);
  }
  auto environment = environment_.lock();
  if (!done || !environment) return;
  environment->post_callback([done = std::move(done)] { done(std::string("null")); });
}

core::Status FakeWebview::set_visible(bool visible) {
  std::lock_guard lock(mutex_);
  if (closed_) return core::fail("the webview is closed");
  visible_ = visible;
  ++page_steps_waited_;
  return {};
}

core::Status FakeWebview::set_bounds(const platform::WebviewBounds& bounds) {
  std::lock_guard lock(mutex_);
  if (closed_) return core::fail("the webview is closed");
  bounds_ = bounds;
  ++page_steps_waited_;
  return {};
}

core::Status FakeWebview::set_visible_without_waiting(bool visible,
                                                      platform::WebviewLateFailure late) {
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return core::fail("the webview is closed");
    visible_ = visible;
    refusal = late_page_step_failure_;
  }
  refuse_later(std::move(refusal), std::move(late));
  return {};
}

core::Status FakeWebview::set_bounds_without_waiting(const platform::WebviewBounds& bounds,
                                                     platform::WebviewLateFailure late) {
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return core::fail("the webview is closed");
    bounds_ = bounds;
    refusal = late_page_step_failure_;
  }
  refuse_later(std::move(refusal), std::move(late));
  return {};
}

void FakeWebview::refuse_later(std::optional<std::string> refusal,
                               platform::WebviewLateFailure late) {
  auto environment = environment_.lock();
  if (!refusal || !late || !environment) return;
  environment->post_callback(
      [late = std::move(late), refusal = std::move(*refusal)] { late(refusal); });
}

void FakeWebview::fail_page_steps_late(std::string failure) {
  std::lock_guard lock(mutex_);
  late_page_step_failure_ = std::move(failure);
}

std::size_t FakeWebview::page_steps_waited() const {
  std::lock_guard lock(mutex_);
  return page_steps_waited_;
}

core::Result<void, platform::WebviewCallFailure> FakeWebview::call_devtools_protocol_method(
    std::string_view method, std::string_view /*params_json*/,
    platform::DevtoolsProtocolDone done) {
  auto environment = environment_.lock();
  DevtoolsAnswer answer;
  {
    std::lock_guard lock(mutex_);
    devtools_methods_.emplace_back(method);
    answer = devtools_answer_;
  }
  if (answer.refused) return std::unexpected(*answer.refused);
  if (!environment) return std::unexpected(platform::WebviewCallFailure{0x80004005u, "closed"});
  environment->post_callback([done = std::move(done), answer] {
    if (done) done(answer.error_code, answer.result_json);
  });
  return {};
}

void FakeWebview::script_devtools_answer(DevtoolsAnswer answer) {
  std::lock_guard lock(mutex_);
  devtools_answer_ = std::move(answer);
}

std::vector<std::string> FakeWebview::devtools_methods() const {
  std::lock_guard lock(mutex_);
  return devtools_methods_;
}

void FakeWebview::set_memory_usage_target(platform::MemoryUsageTargetLevel level,
                                          platform::MemoryUsageTargetDone done) {
  auto environment = environment_.lock();
  MemoryTargetAnswer answer;
  platform::WebviewCallFailure failure;
  {
    std::lock_guard lock(mutex_);
    memory_target_requests_.push_back(level);
    answer = memory_target_answer_;
    failure = memory_target_failure_;
    if (answer == MemoryTargetAnswer::hold || !environment) {
      held_memory_targets_.push_back(std::move(done));
      return;
    }
  }
  environment->post_callback([done = std::move(done), answer, failure] {
    if (!done) return;
    if (answer == MemoryTargetAnswer::fail) return done(std::unexpected(failure));
    done({});
  });
}

void FakeWebview::script_memory_target(MemoryTargetAnswer answer,
                                       platform::WebviewCallFailure failure) {
  std::lock_guard lock(mutex_);
  memory_target_answer_ = answer;
  memory_target_failure_ = std::move(failure);
}

std::vector<platform::MemoryUsageTargetLevel> FakeWebview::memory_target_requests() const {
  std::lock_guard lock(mutex_);
  return memory_target_requests_;
}

void FakeWebview::answer_held_memory_targets() {
  std::vector<platform::MemoryUsageTargetDone> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_memory_targets_);
  }
  auto environment = environment_.lock();
  if (!environment) return;
  for (auto& done : held) {
    environment->post_callback([done = std::move(done)] {
      if (done) done({});
    });
  }
}

core::Status FakeWebview::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  posted_changed_.notify_all();
  return {};
}

void FakeWebview::load(std::string url) {
  start_navigation(url);
  commit(std::move(url));
}

void FakeWebview::start_navigation(std::string url) {
  auto environment = environment_.lock();
  if (!environment) return;
  environment->post_callback([handler = on_navigation_starting_, url = std::move(url)] {
    if (handler) handler(url);
  });
}

void FakeWebview::commit(std::string url) {
  {
    std::lock_guard lock(mutex_);
    url_ = url;
  }
  auto environment = environment_.lock();
  if (!environment) return;
  environment->post_callback([handler = on_page_load_, url = std::move(url)] {
    if (handler) handler(url);
  });
}

void FakeWebview::drop_files(platform::FileDrop drop) {
  auto environment = environment_.lock();
  if (!environment) return;
  environment->post_callback([handler = on_file_drop_, drop = std::move(drop)] {
    if (handler) handler(drop);
  });
}

std::vector<std::string> FakeWebview::evaluated_scripts() const {
  std::lock_guard lock(mutex_);
  return evaluated_;
}

void FakeWebview::send(std::string text, std::optional<std::string> origin) {
  platform::PageMessage message;
  message.text = std::move(text);
  {
    std::lock_guard lock(mutex_);
    message.url = url_;
  }
  message.origin = origin.value_or(origin_of(message.url));
  auto environment = environment_.lock();
  if (!environment) return;
  environment->post_callback([handler = on_message_, message = std::move(message)] {
    if (handler) handler(message);
  });
}

void FakeWebview::send_from_frame(std::string text, std::string document) {
  platform::PageMessage message;
  message.text = std::move(text);
  {
    std::lock_guard lock(mutex_);
    message.url = url_;
  }
  message.origin = origin_of(message.url);
  message.main_frame = false;
  message.document = std::move(document);
  auto environment = environment_.lock();
  if (!environment) return;
  environment->post_callback([handler = on_message_, message = std::move(message)] {
    if (handler) handler(message);
  });
}

std::uint64_t FakeWebview::invoke(std::string_view command, core::Json payload) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_call_id_++;
  }
  core::Json message{{"id", id}, {"cmd", command}, {"payload", std::move(payload)}};
  send(core::write_json(message));
  return id;
}

platform::PageResponse FakeWebview::request(std::string url) {
  platform::PageRequest request{"GET", std::move(url), {}, {}};
  std::mutex done_mutex;
  std::condition_variable done_changed;
  std::optional<platform::PageResponse> response;
  auto environment = environment_.lock();
  if (!environment) return platform::PageResponse{503, {}, {}};
  environment->post_callback([&] {
    auto answered =
        on_page_request_ ? on_page_request_(request) : platform::PageResponse{500, {}, {}};
    std::lock_guard lock(done_mutex);
    response = std::move(answered);
    done_changed.notify_all();
  });
  std::unique_lock lock(done_mutex);
  done_changed.wait(lock, [&] { return response.has_value(); });
  return std::move(*response);
}

std::optional<core::Json> FakeWebview::wait_for(const std::function<bool(const core::Json&)>& match,
                                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  std::size_t checked = 0;
  for (;;) {
    for (; checked < posted_.size(); ++checked) {
      auto parsed = core::parse_json(posted_[checked]);
      if (parsed && match(*parsed)) {
        posted_.erase(posted_.begin() + static_cast<std::ptrdiff_t>(checked));
        return std::move(*parsed);
      }
    }
    if (posted_changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
        checked == posted_.size()) {
      return std::nullopt;
    }
  }
}

std::optional<core::Json> FakeWebview::wait_for_answer(std::uint64_t id,
                                                       std::chrono::milliseconds limit) {
  return wait_for(
      [id](const core::Json& message) {
        return message.value("kind", "") == "answer" && message.value("id", std::uint64_t{0}) == id;
      },
      limit);
}

std::vector<std::string> FakeWebview::take_posted() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out(posted_.begin(), posted_.end());
  posted_.clear();
  return out;
}

std::string FakeWebview::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

bool FakeWebview::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

platform::WebviewBounds FakeWebview::bounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

bool FakeWebview::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::vector<std::string> FakeWebview::initialization_scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

FakeWebviewEnvironment::FakeWebviewEnvironment(platform::WebviewEnvironmentOptions options)
    : options_(std::move(options)), callback_thread_([this] { callback_loop(); }) {}

FakeWebviewEnvironment::~FakeWebviewEnvironment() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (callback_thread_.get_id() == std::this_thread::get_id()) {
    callback_thread_.detach();
  } else {
    callback_thread_.join();
  }
}

std::function<core::Result<std::shared_ptr<platform::WebviewEnvironment>>(
    platform::WebviewEnvironmentOptions)>
FakeWebviewEnvironment::factory(std::shared_ptr<FakeWebviewEnvironment>* created) {
  return [created](platform::WebviewEnvironmentOptions options)
             -> core::Result<std::shared_ptr<platform::WebviewEnvironment>> {
    auto environment = std::make_shared<FakeWebviewEnvironment>(std::move(options));
    if (created) *created = environment;
    return environment;
  };
}

void FakeWebviewEnvironment::refuse_failure_watch(std::string reason) {
  std::lock_guard lock(mutex_);
  refused_watch_ = std::move(reason);
}

core::Result<std::shared_ptr<platform::Webview>> FakeWebviewEnvironment::create_webview(
    platform::WebviewOptions options) {
  if (!options.on_page_request) return core::fail("a webview needs a page-request handler");
  std::lock_guard lock(mutex_);
  if (closed_) return core::fail("the browser runtime is closed");
  // A closed page's label is free again, as a browser's is.
  if (auto found = webviews_.find(options.label);
      found != webviews_.end() && !found->second->closed()) {
    return core::fail("a page labelled " + options.label + " exists");
  }
  auto webview = std::make_shared<FakeWebview>(weak_from_this(), std::move(options));
  webview->unwatched_ = refused_watch_;
  webviews_.insert_or_assign(webview->label(), webview);
  return webview;
}

core::Result<std::vector<platform::BrowserProcess>> FakeWebviewEnvironment::process_ids() {
  return std::vector<platform::BrowserProcess>{{1, "browser"}};
}

core::Status FakeWebviewEnvironment::close() {
  std::map<std::string, std::shared_ptr<FakeWebview>, std::less<>> webviews;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    webviews.swap(webviews_);
  }
  for (auto& [label, webview] : webviews) (void)webview->close();
  return {};
}

std::shared_ptr<FakeWebview> FakeWebviewEnvironment::webview(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto found = webviews_.find(label);
  return found == webviews_.end() ? nullptr : found->second;
}

void FakeWebviewEnvironment::fail(platform::WebviewFailure failure) {
  post_callback([handler = options_.on_failure, failure = std::move(failure)] {
    if (handler) handler(failure);
  });
}

void FakeWebviewEnvironment::post_callback(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    callbacks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void FakeWebviewEnvironment::callback_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !callbacks_.empty(); });
      if (callbacks_.empty()) return;  // stopping, with nothing left
      task = std::move(callbacks_.front());
      callbacks_.pop_front();
    }
    task();
  }
}

}  // namespace shell::testing
