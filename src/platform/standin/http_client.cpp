#include "src/platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <mutex>

#include "src/core/ascii.h"
#include "src/core/thread.h"
#include "src/core/utf.h"
#include "src/platform/http_client_rules.h"

namespace platform::http {

namespace {

using Clock = std::chrono::steady_clock;

enum class CommandKind { add, cancel, resume };

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

TransferError error_of(TransferErrorKind kind, std::vector<std::string> causes, bool timeout = false,
                       bool connect = false) {
  return transfer_error(kind, std::move(causes), timeout, connect);
}

TransferError cancelled_error(std::string cause) { return error_of(TransferErrorKind::cancelled, {std::move(cause)}); }

}  // namespace

struct TransferState : std::enable_shared_from_this<TransferState> {
  explicit TransferState(TransferRequest request_in) : request(std::move(request_in)) {}

  // Engine thread only.
  TransferRequest request;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  HeaderList block;  // the response block being read
  std::optional<std::string> redirect_to;
  std::optional<TransferError> pending_error;
  Clock::time_point last_progress{};
  curl_off_t uploaded = 0;
  EngineCore* core = nullptr;

  mutable std::mutex mutex;
  // Guarded by mutex.
  HeadCallback on_head;
  bool head_done = false;
  std::deque<std::string> chunks;
  std::size_t queued_bytes = 0;
  std::size_t peak_queued_bytes = 0;
  bool paused = false;
  bool resume_posted = false;
  bool ended = false;
  bool cancelled = false;
  std::uint64_t redirects = 0;
  std::optional<TransferError> failure;
  std::deque<ChunkCallback> readers;
};

struct EngineCore : std::enable_shared_from_this<EngineCore> {
  explicit EngineCore(EngineSettings settings_in) : settings(std::move(settings_in)) {}

  // Queues a command for the engine thread and wakes it. False once stopped.
  bool post(CommandKind kind, std::shared_ptr<TransferState> transfer) {
    std::lock_guard lock(mutex);
    if (stopping || multi == nullptr) return false;
    commands.emplace_back(kind, std::move(transfer));
    curl_multi_wakeup(multi);
    return true;
  }

  const EngineSettings settings;

  std::mutex mutex;
  // Guarded by mutex.
  CURLM* multi = nullptr;
  bool stopping = false;
  std::vector<std::pair<CommandKind, std::shared_ptr<TransferState>>> commands;

  // Engine thread only.
  std::map<TransferState*, std::shared_ptr<TransferState>> active;
  std::vector<std::function<void()>> deliveries;  // run after each pass, no lock held
  core::NamedThread thread;
};

namespace {

void deliver_head(TransferState& t, core::Result<ResponseHead, TransferError> outcome) {
  HeadCallback callback;
  {
    std::lock_guard lock(t.mutex);
    t.head_done = true;
    if (!outcome) t.failure = outcome.error();
    callback = std::move(t.on_head);
    t.on_head = nullptr;
  }
  if (callback) {
    auto handle = std::make_shared<Transfer>(t.shared_from_this(), t.core->shared_from_this());
    t.core->deliveries.push_back([callback = std::move(callback), handle = std::move(handle),
                                  outcome = std::move(outcome)]() mutable { callback(std::move(handle), std::move(outcome)); });
  }
}

// The end of the exchange: the body ended (no error) or failed.
void settle_body(TransferState& t, std::optional<TransferError> error) {
  std::deque<ChunkCallback> readers;
  {
    std::lock_guard lock(t.mutex);
    if (error) {
      // Blocks that arrived before the failure are still handed out first.
      if (!t.failure) t.failure = std::move(error);
    } else {
      t.ended = true;
    }
    readers.swap(t.readers);
  }
  for (auto& reader : readers) {
    std::optional<TransferError> failure;
    {
      std::lock_guard lock(t.mutex);
      failure = t.failure;
    }
    t.core->deliveries.push_back([reader = std::move(reader), failure = std::move(failure)] {
      if (failure) {
        reader(core::fail(*failure));
      } else {
        reader(std::optional<std::string>());
      }
    });
  }
}

void settle(TransferState& t, std::optional<TransferError> error) {
  bool head_done = false;
  {
    std::lock_guard lock(t.mutex);
    head_done = t.head_done;
  }
  if (!head_done) {
    deliver_head(t, core::fail(error.value_or(error_of(TransferErrorKind::request, {"no response head"}))));
    return;
  }
  settle_body(t, std::move(error));
}

size_t header_block(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<TransferState*>(user);
  const std::string_view line(data, size * count);
  t.last_progress = Clock::now();
  if (line.empty()) return 0;
  {
    std::lock_guard lock(t.mutex);
    if (t.cancelled) return 0;
    if (t.head_done) return size * count;  // trailers
  }
  if (line.starts_with("HTTP/")) {
    t.block.clear();
    return size * count;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200 && status != 101) {
      t.block.clear();
      return size * count;
    }
    const std::uint64_t limit = t.request.max_redirections.value_or(default_max_redirections);
    if (limit > 0 && is_redirect_status(status)) {
      auto location = std::find_if(t.block.begin(), t.block.end(), [](const auto& h) { return h.first == "location"; });
      if (location != t.block.end()) {
        std::uint64_t done = 0;
        {
          std::lock_guard lock(t.mutex);
          done = t.redirects;
        }
        if (done >= limit) {
          t.pending_error = error_of(TransferErrorKind::redirect, {"too many redirects"});
          return 0;
        }
        auto target = redirect_target(t.request.url, location->second);
        if (!target) {
          t.pending_error = std::move(target.error());
          return 0;
        }
        t.redirect_to = std::move(*target);
        return 0;  // ends this exchange; the engine starts the next one
      }
    }
    deliver_head(t, ResponseHead{static_cast<int>(status), grouped_headers(t.block), t.request.url});
    return size * count;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.block.empty()) {
    t.block.back().second += " " + core::utf8_lossy(trim_ows(line));  // folded continuation
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  t.block.emplace_back(core::ascii_lowercase(trim_ows(line.substr(0, colon))), core::utf8_lossy(trim_ows(line.substr(colon + 1))));
  return size * count;
}

size_t body_block(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<TransferState*>(user);
  const std::size_t bytes = size * count;
  t.last_progress = Clock::now();
  ChunkCallback reader;
  {
    std::lock_guard lock(t.mutex);
    if (t.cancelled) return 0;
    if (t.queued_bytes >= t.core->settings.buffered_body_bytes) {
      t.paused = true;
      t.resume_posted = false;
      if (t.core->settings.on_pause) t.core->deliveries.push_back(t.core->settings.on_pause);
      return CURL_WRITEFUNC_PAUSE;
    }
    if (!t.readers.empty()) {
      reader = std::move(t.readers.front());
      t.readers.pop_front();
    } else {
      t.chunks.emplace_back(data, bytes);
      t.queued_bytes += bytes;
      t.peak_queued_bytes = std::max(t.peak_queued_bytes, t.queued_bytes);
      return bytes;
    }
  }
  t.core->deliveries.push_back([reader = std::move(reader), chunk = std::string(data, bytes)]() mutable {
    reader(std::optional<std::string>(std::move(chunk)));
  });
  return bytes;
}

// libcurl calls these from C: nothing may unwind through it, so a failure
// ends the exchange instead.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  try {
    return header_block(data, size, count, user);
  } catch (const std::exception& error) {
    static_cast<TransferState*>(user)->pending_error = error_of(TransferErrorKind::request, {error.what()});
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  try {
    return body_block(data, size, count, user);
  } catch (const std::exception& error) {
    static_cast<TransferState*>(user)->pending_error = error_of(TransferErrorKind::body, {error.what()});
    return 0;
  }
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& t = *static_cast<TransferState*>(user);
  if (uploaded != t.uploaded) {
    t.uploaded = uploaded;
    t.last_progress = Clock::now();
  }
  std::lock_guard lock(t.mutex);
  return t.cancelled ? 1 : 0;
}

void release_easy(TransferState& t, CURLM* multi) {
  if (t.easy != nullptr) {
    curl_multi_remove_handle(multi, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  curl_slist_free_all(t.header_list);
  t.header_list = nullptr;
}

core::Result<void, TransferError> configure(TransferState& t, const EngineSettings& settings) {
  t.request.url = TRY(request_url_text(t.request.url));
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return core::fail(error_of(TransferErrorKind::builder, {"the HTTP client could not be made"}));
  t.easy = easy;
  const TransferRequest& r = t.request;
  t.error_buffer[0] = '\0';
  t.block.clear();
  t.redirect_to.reset();
  t.pending_error.reset();
  t.uploaded = 0;
  t.last_progress = Clock::now();

  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  if (settings.proxy) curl_easy_setopt(easy, CURLOPT_PROXY, settings.proxy->c_str());
  switch (r.version) {
    case HttpVersionPolicy::negotiate:
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
      break;
    case HttpVersionPolicy::http1_only:
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
      break;
    case HttpVersionPolicy::http2_prior_knowledge:
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE));
      break;
  }
  if (r.connect_timeout) {
    // libcurl reads 0 as "its default"; a zero limit is the smallest one here.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max<long>(1, static_cast<long>(r.connect_timeout->count())));
  }
  if (r.fresh_connection) {
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }

  bool has_content_type = false;
  for (const auto& [name, value] : r.headers) {
    if (core::equal_ignoring_ascii_case(name, "content-type")) has_content_type = true;
    // "Name;" is libcurl's form for a header sent with an empty value.
    t.header_list = curl_slist_append(t.header_list, (value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  if (r.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (r.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body->data());
    if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    // Nothing the caller did not ask for: no form type, no 100-continue pause.
    if (!has_content_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    t.header_list = curl_slist_append(t.header_list, "Expect:");
  } else if (r.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);
  return {};
}

TransferError error_of_code(TransferState& t, CURLcode code, bool head_done) {
  std::vector<std::string> causes{curl_easy_strerror(code)};
  if (t.error_buffer[0] != '\0' && causes.front() != t.error_buffer) causes.emplace_back(t.error_buffer);
  const TransferErrorKind phase = head_done ? TransferErrorKind::body : TransferErrorKind::request;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return error_of(head_done ? phase : TransferErrorKind::builder, std::move(causes));
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return error_of(phase, std::move(causes), false, true);
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connected);
      return error_of(phase, std::move(causes), true, connected == 0);
    }
    case CURLE_BAD_CONTENT_ENCODING:
      return error_of(TransferErrorKind::decode, std::move(causes));
    case CURLE_TOO_MANY_REDIRECTS:
      return error_of(TransferErrorKind::redirect, std::move(causes));
    default:
      return error_of(phase, std::move(causes));
  }
}

void add_transfer(EngineCore& core, CURLM* multi, const std::shared_ptr<TransferState>& t) {
  t->core = &core;
  if (auto configured = configure(*t, core.settings); !configured) {
    release_easy(*t, multi);
    settle(*t, configured.error());
    return;
  }
  if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
    release_easy(*t, multi);
    settle(*t, error_of(TransferErrorKind::builder, {"the HTTP client refused the transfer"}));
    return;
  }
  core.active.emplace(t.get(), t);
}

void finish_transfer(EngineCore& core, CURLM* multi, TransferState& t, CURLcode code) {
  auto keep = core.active.at(&t);
  bool head_done = false;
  bool cancelled = false;
  {
    std::lock_guard lock(t.mutex);
    head_done = t.head_done;
    cancelled = t.cancelled;
  }
  if (cancelled) {
    release_easy(t, multi);
    core.active.erase(&t);
    settle(t, cancelled_error("cancelled"));
    return;
  }
  if (t.redirect_to) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    const std::string target = *t.redirect_to;
    release_easy(t, multi);
    core.active.erase(&t);
    {
      std::lock_guard lock(t.mutex);
      ++t.redirects;
    }
    follow_redirect(t.request, target, status);
    add_transfer(core, multi, keep);
    return;
  }
  std::optional<TransferError> error;
  if (t.pending_error) {
    error = std::move(t.pending_error);
  } else if (code != CURLE_OK) {
    error = error_of_code(t, code, head_done);
  } else if (!head_done) {
    error = error_of(TransferErrorKind::request, {"the connection closed before a response head"});
  }
  release_easy(t, multi);
  core.active.erase(&t);
  settle(t, std::move(error));
}

void cancel_transfer(EngineCore& core, CURLM* multi, const std::shared_ptr<TransferState>& t, std::string cause) {
  if (core.active.erase(t.get()) == 0 && t->easy == nullptr) {
    // Not running (yet, or any more): only what waits on it is told.
  }
  release_easy(*t, multi);
  bool head_done = false;
  std::deque<ChunkCallback> readers;
  {
    std::lock_guard lock(t->mutex);
    head_done = t->head_done;
    t->cancelled = true;
    if (!t->failure && !t->ended) t->failure = cancelled_error(cause);
    t->chunks.clear();
    t->queued_bytes = 0;
  }
  if (!head_done) {
    deliver_head(*t, core::fail(cancelled_error(cause)));
  } else {
    settle_body(*t, cancelled_error(std::move(cause)));
  }
}

void check_stalls(EngineCore& core, CURLM* multi) {
  const auto now = Clock::now();
  std::vector<std::shared_ptr<TransferState>> stalled;
  for (const auto& [key, t] : core.active) {
    bool paused = false;
    {
      std::lock_guard lock(t->mutex);
      paused = t->paused;
    }
    if (paused) {
      t->last_progress = now;  // a reader that is behind is no stall
    } else if (now - t->last_progress >= core.settings.stall_limit) {
      stalled.push_back(t);
    }
  }
  for (const auto& t : stalled) {
    bool head_done = false;
    {
      std::lock_guard lock(t->mutex);
      head_done = t->head_done;
    }
    release_easy(*t, multi);
    core.active.erase(t.get());
    settle(*t, error_of(head_done ? TransferErrorKind::body : TransferErrorKind::request,
                        {"operation timed out",
                         "no data for " + std::to_string(core.settings.stall_limit.count()) + " ms"},
                        true, false));
  }
}

long poll_timeout_ms(EngineCore& core, CURLM* multi) {
  long timeout = -1;
  curl_multi_timeout(multi, &timeout);
  if (timeout < 0 || timeout > 1000) timeout = 1000;
  const auto now = Clock::now();
  for (const auto& [key, t] : core.active) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        t->last_progress + core.settings.stall_limit - now).count();
    timeout = std::min<long>(timeout, std::max<long>(0, static_cast<long>(left) + 1));
  }
  return timeout;
}

// A failing callback must not end the thread that serves every exchange.
void run_deliveries(EngineCore& core) {
  std::vector<std::function<void()>> ready;
  ready.swap(core.deliveries);
  for (auto& delivery : ready) run_callback_guarded(core.settings, delivery);
}

void run_engine(EngineCore& core, CURLM* multi) {
  for (;;) {
    std::vector<std::pair<CommandKind, std::shared_ptr<TransferState>>> commands;
    bool stopping = false;
    {
      std::lock_guard lock(core.mutex);
      commands.swap(core.commands);
      stopping = core.stopping;
    }
    for (auto& [kind, t] : commands) {
      switch (kind) {
        case CommandKind::add: {
          bool cancelled = false;
          {
            std::lock_guard lock(t->mutex);
            cancelled = t->cancelled;
          }
          t->core = &core;
          if (cancelled || stopping) {
            cancel_transfer(core, multi, t, stopping ? "the HTTP client stopped" : "cancelled");
          } else {
            add_transfer(core, multi, t);
          }
          break;
        }
        case CommandKind::cancel:
          cancel_transfer(core, multi, t, "cancelled");
          break;
        case CommandKind::resume: {
          if (!core.active.contains(t.get())) break;
          bool resume = false;
          {
            std::lock_guard lock(t->mutex);
            t->resume_posted = false;
            resume = t->paused && t->queued_bytes < core.settings.buffered_body_bytes;
            if (resume) t->paused = false;
          }
          if (resume) {
            t->last_progress = std::chrono::steady_clock::now();
            curl_easy_pause(t->easy, CURLPAUSE_CONT);
          }
          break;
        }
      }
    }
    run_deliveries(core);
    if (stopping) break;

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      TransferState* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      if (t != nullptr && core.active.contains(t)) finish_transfer(core, multi, *t, message->data.result);
    }
    check_stalls(core, multi);
    run_deliveries(core);
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(poll_timeout_ms(core, multi)), nullptr);
  }
  std::vector<std::shared_ptr<TransferState>> running;
  for (const auto& [key, t] : core.active) running.push_back(t);
  for (const auto& t : running) cancel_transfer(core, multi, t, "the HTTP client stopped");
  run_deliveries(core);
}

}  // namespace

Transfer::Transfer(std::shared_ptr<TransferState> state, std::shared_ptr<EngineCore> core)
    : state_(std::move(state)), core_(std::move(core)) {}

void Transfer::read(ChunkCallback on_chunk) {
  TransferState& t = *state_;
  std::optional<core::Result<std::optional<std::string>, TransferError>> ready;
  bool resume = false;
  {
    std::lock_guard lock(t.mutex);
    if (!t.chunks.empty()) {
      std::string chunk = take_arrived_blocks(t.chunks, core_->settings.buffered_body_bytes);
      t.queued_bytes -= chunk.size();
      ready.emplace(std::optional<std::string>(std::move(chunk)));
      if (t.paused && !t.resume_posted && t.queued_bytes < core_->settings.buffered_body_bytes) {
        t.resume_posted = true;
        resume = true;
      }
    } else if (t.failure) {
      ready.emplace(core::fail(*t.failure));
    } else if (t.ended) {
      ready.emplace(std::optional<std::string>());
    } else {
      t.readers.push_back(std::move(on_chunk));
    }
  }
  if (resume) core_->post(CommandKind::resume, state_);
  if (ready) on_chunk(std::move(*ready));
}

void Transfer::cancel() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
  }
  if (!core_->post(CommandKind::cancel, state_)) {
    // The engine has stopped and settled everything it ran already.
  }
}

TransferStats Transfer::stats() const {
  std::lock_guard lock(state_->mutex);
  return TransferStats{state_->queued_bytes, state_->peak_queued_bytes, state_->paused, state_->redirects};
}

bool Transfer::body_drained() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended && !state_->failure && state_->chunks.empty();
}

core::Result<std::unique_ptr<TransferEngine>> TransferEngine::start(EngineSettings settings, std::string thread_name) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return core::fail(std::string("libcurl: ") + curl_easy_strerror(global));
  auto core = std::make_shared<EngineCore>(std::move(settings));
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return core::fail("libcurl: the transfer engine could not be made");
  core->multi = multi;
  auto thread = core::spawn_named_thread(std::move(thread_name), [raw = core.get(), multi] {
    run_engine(*raw, multi);
    {
      std::lock_guard lock(raw->mutex);
      raw->multi = nullptr;
    }
    curl_multi_cleanup(multi);
  });
  if (!thread) {
    curl_multi_cleanup(multi);
    return core::fail("the HTTP transfer thread could not start: " + thread.error().text());
  }
  core->thread = std::move(*thread);
  return std::unique_ptr<TransferEngine>(new TransferEngine(std::move(core)));
}

TransferEngine::TransferEngine(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}

TransferEngine::~TransferEngine() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    if (core_->multi != nullptr) curl_multi_wakeup(core_->multi);
  }
  if (core_->thread.joinable()) (void)core_->thread.join();
}

std::shared_ptr<Transfer> TransferEngine::begin(TransferRequest request, HeadCallback on_head) {
  auto state = std::make_shared<TransferState>(std::move(request));
  state->on_head = std::move(on_head);
  state->core = core_.get();
  auto handle = std::make_shared<Transfer>(state, core_);
  if (!core_->post(CommandKind::add, state)) {
    HeadCallback callback = std::move(state->on_head);
    state->cancelled = true;
    state->head_done = true;
    state->failure = cancelled_error("the HTTP client stopped");
    if (callback) callback(handle, core::fail(*state->failure));
  }
  return handle;
}

const EngineSettings& TransferEngine::settings() const { return core_->settings; }

}  // namespace platform::http
