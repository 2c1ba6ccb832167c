#include "src/platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "src/core/ascii.h"
#include "src/core/thread.h"
#include "src/core/url.h"
#include "src/core/utf.h"
#include "src/platform/http_client_rules.h"
#include "src/platform/windows/last_error.h"
#include "src/platform/windows/wide.h"

// Each exchange runs WinHTTP's blocking calls on a worker thread of its own;
// cancelling closes its request handle, which ends a call that waits.
namespace platform::http {

namespace {

// At most what the Linux backend hands out at once, so a paused body overshoots its bound alike.
constexpr DWORD read_block_bytes = 16 * 1024;

struct Handle {
  HINTERNET value = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET h) : value(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (value != nullptr) ::WinHttpCloseHandle(value);
  }
};

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

struct EngineCore;

struct TransferState : std::enable_shared_from_this<TransferState> {
  explicit TransferState(TransferRequest request_in) : request(std::move(request_in)) {}

  TransferRequest request;  // worker thread only

  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex.
  HINTERNET live_request = nullptr;  // closed by cancel() to end a waiting call
  HeadCallback on_head;
  bool head_done = false;
  std::deque<std::string> chunks;
  std::size_t queued_bytes = 0;
  std::size_t peak_queued_bytes = 0;
  bool paused = false;
  bool ended = false;
  bool cancelled = false;
  std::string cancel_cause = "cancelled";
  std::uint64_t redirects = 0;
  std::optional<TransferError> failure;
  std::deque<ChunkCallback> readers;
};

struct EngineCore : std::enable_shared_from_this<EngineCore> {
  explicit EngineCore(EngineSettings settings_in) : settings(std::move(settings_in)) {}

  const EngineSettings settings;
  HINTERNET session = nullptr;  // closed after every worker ended

  std::mutex mutex;
  // Guarded by mutex.
  bool stopping = false;
  std::map<TransferState*, std::shared_ptr<TransferState>> running;  // one worker each
  std::condition_variable idle;  // told when `running` empties
  std::string thread_name;
};

namespace {

TransferError cancelled_error(std::string cause) {
  return transfer_error(TransferErrorKind::cancelled, {std::move(cause)});
}

// WSAETIMEDOUT: Wine's WinHTTP hands the socket's own code on where Windows answers ERROR_WINHTTP_TIMEOUT.
constexpr DWORD socket_timed_out = 10060;

TransferError error_of_last(TransferErrorKind phase, DWORD code, std::string_view during) {
  std::vector<std::string> causes{std::string(during) + ": " + windows::windows_error(code).text()};
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case socket_timed_out: return transfer_error(phase, std::move(causes), true, false);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_SECURE_FAILURE: return transfer_error(phase, std::move(causes), false, true);
    default: return transfer_error(phase, std::move(causes));
  }
}

void deliver_head(TransferState& t, core::Result<ResponseHead, TransferError> outcome,
                  const std::shared_ptr<EngineCore>& engine) {
  HeadCallback callback;
  {
    std::lock_guard lock(t.mutex);
    if (t.head_done) return;
    t.head_done = true;
    if (!outcome) t.failure = outcome.error();
    callback = std::move(t.on_head);
    t.on_head = nullptr;
  }
  if (!callback) return;
  auto handle = std::make_shared<Transfer>(t.shared_from_this(), engine);
  run_callback_guarded(engine->settings, [&] { callback(std::move(handle), std::move(outcome)); });
}

// The end of the body (no error) or its failure: every waiting reader is told.
void settle_body(TransferState& t, std::optional<TransferError> error, const EngineSettings& settings) {
  std::deque<ChunkCallback> readers;
  std::optional<TransferError> failure;
  {
    std::lock_guard lock(t.mutex);
    if (error && !t.failure) t.failure = std::move(error);
    if (!t.failure) t.ended = true;
    failure = t.failure;
    readers.swap(t.readers);
  }
  for (auto& reader : readers) {
    run_callback_guarded(settings, [&] {
      if (failure) {
        reader(core::fail(*failure));
      } else {
        reader(std::optional<std::string>());
      }
    });
  }
}

// Hands a block to a waiting reader or queues it; waits while the queue is full.
bool push_block(TransferState& t, std::string block, const EngineSettings& settings) {
  ChunkCallback reader;
  {
    std::unique_lock lock(t.mutex);
    if (t.queued_bytes >= settings.buffered_body_bytes && !t.cancelled) {
      t.paused = true;
      if (settings.on_pause) {
        lock.unlock();
        run_callback_guarded(settings, settings.on_pause);
        lock.lock();
      }
      t.changed.wait(lock, [&] { return t.cancelled || t.queued_bytes < settings.buffered_body_bytes; });
      t.paused = false;
    }
    if (t.cancelled) return false;
    if (t.readers.empty()) {
      t.queued_bytes += block.size();
      t.peak_queued_bytes = std::max(t.peak_queued_bytes, t.queued_bytes);
      t.chunks.push_back(std::move(block));
      return true;
    }
    reader = std::move(t.readers.front());
    t.readers.pop_front();
  }
  run_callback_guarded(settings, [&] { reader(std::optional<std::string>(std::move(block))); });
  return true;
}

HeaderList parse_raw_headers(std::string_view raw) {
  HeaderList arrived;
  bool status_line = true;
  while (!raw.empty()) {
    const auto end = raw.find('\n');
    std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
    if (status_line) {
      status_line = false;
      continue;
    }
    line = trim_ows(line);
    if (line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    arrived.emplace_back(core::ascii_lowercase(trim_ows(line.substr(0, colon))), core::utf8_lossy(trim_ows(line.substr(colon + 1))));
  }
  return grouped_headers(arrived);
}

std::string raw_response_headers(HINTERNET request) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(bytes / sizeof(wchar_t));
  return windows::from_wide(text);
}

// One request/response round on `session`; the head's block is returned, the
// handle kept open for the body.
struct Round {
  Handle connection;
  Handle request;
  int status = 0;
  HeaderList headers;
};

// A zero connect limit is the smallest one; the stall limit bounds every send and receive.
void set_timeouts(HINTERNET request, const TransferRequest& r, const EngineSettings& settings) {
  const int connect_ms = r.connect_timeout ? std::max(1, static_cast<int>(std::min<long long>(r.connect_timeout->count(), 0x7fffffff))) : 60'000;
  const int stall_ms = static_cast<int>(std::min<long long>(settings.stall_limit.count(), 0x7fffffff));
  ::WinHttpSetTimeouts(request, 0, connect_ms, stall_ms, stall_ms);
  // The wait for the whole head has a limit of its own (90 s unless set).
  DWORD head_ms = static_cast<DWORD>(stall_ms);
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);
}

core::Result<void, TransferError> send_round(TransferState& t, HINTERNET session, const EngineSettings& settings,
                                             Round& round) {
  const TransferRequest& r = t.request;
  auto url = core::parse_url(r.url);
  if (!url || !url->host) return core::fail(transfer_error(TransferErrorKind::builder, {"invalid URL"}));
  std::string host = *url->host;
  if (host.starts_with("[")) host = host.substr(1, host.size() - 2);
  const bool secure = url->scheme == "https";
  const auto port = static_cast<INTERNET_PORT>(url->port.value_or(secure ? 443 : 80));
  round.connection.value = ::WinHttpConnect(session, windows::to_wide(host).c_str(), port, 0);
  if (round.connection.value == nullptr) return core::fail(error_of_last(TransferErrorKind::builder, ::GetLastError(), "connect"));
  std::string target = core::url_path(*url);
  if (url->query) target += "?" + *url->query;
  round.request.value = ::WinHttpOpenRequest(round.connection.value, windows::to_wide(r.method).c_str(),
                                             windows::to_wide(target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (round.request.value == nullptr) return core::fail(error_of_last(TransferErrorKind::builder, ::GetLastError(), "open request"));
  HINTERNET request = round.request.value;
  {
    std::lock_guard lock(t.mutex);
    if (t.cancelled) return core::fail(cancelled_error(t.cancel_cause));
    t.live_request = request;
  }
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  if (r.version == HttpVersionPolicy::negotiate) {
    DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
    ::WinHttpSetOption(request, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof http2);
  }
  if (r.fresh_connection) {
    DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
    ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive, sizeof no_keep_alive);
  }
  set_timeouts(request, r, settings);
  // One at a time and added, never replaced: a repeated name goes out as often as it was given.
  for (const auto& [name, value] : r.headers) {
    const std::wstring line = windows::to_wide(name + ": " + value);
    if (!::WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD)) {
      return core::fail(error_of_last(TransferErrorKind::builder, ::GetLastError(), "header " + name));
    }
  }
  const DWORD body_bytes = r.body ? static_cast<DWORD>(r.body->size()) : 0;
  LPVOID body = r.body && !r.body->empty() ? const_cast<char*>(r.body->data()) : WINHTTP_NO_REQUEST_DATA;
  if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_bytes, body_bytes, 0) ||
      !::WinHttpReceiveResponse(request, nullptr)) {
    const DWORD code = ::GetLastError();
    std::lock_guard lock(t.mutex);
    if (t.cancelled || code == ERROR_WINHTTP_OPERATION_CANCELLED) return core::fail(cancelled_error(t.cancel_cause));
    return core::fail(error_of_last(TransferErrorKind::request, code, "send"));
  }
  DWORD status = 0;
  DWORD status_bytes = sizeof status;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &status_bytes, WINHTTP_NO_HEADER_INDEX);
  round.status = static_cast<int>(status);
  round.headers = parse_raw_headers(raw_response_headers(request));
  return {};
}

// The body's length as the head declares it; none for a chunked body or one without a body.
std::optional<std::uint64_t> declared_body_bytes(const Round& round, const TransferRequest& r) {
  if (r.method == "HEAD" || round.status == 204 || round.status == 304 || round.status < 200) return std::nullopt;
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : round.headers) {
    if (name == "transfer-encoding") return std::nullopt;
    if (name != "content-length") continue;
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    length = bytes;
  }
  return length;
}

core::Result<void, TransferError> read_body(TransferState& t, HINTERNET request, std::optional<std::uint64_t> declared_bytes,
                                            const EngineSettings& settings) {
  std::string block(read_block_bytes, '\0');
  std::uint64_t arrived = 0;
  auto failed = [&](DWORD code, std::string_view during) -> core::Result<void, TransferError> {
    std::lock_guard lock(t.mutex);
    if (t.cancelled || code == ERROR_WINHTTP_OPERATION_CANCELLED) return core::fail(cancelled_error(t.cancel_cause));
    return core::fail(error_of_last(TransferErrorKind::body, code, during));
  };
  for (;;) {
    // Asking what is there first hands each block on as it arrives, rather than waiting for a full buffer.
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available)) return failed(::GetLastError(), "wait for data");
    DWORD read = 0;
    if (available > 0 && !::WinHttpReadData(request, block.data(), std::min(available, read_block_bytes), &read)) {
      return failed(::GetLastError(), "read");
    }
    if (read == 0) {
      // A connection that closes early ends the body without an error from the system.
      if (declared_bytes && arrived < *declared_bytes) {
        return core::fail(transfer_error(TransferErrorKind::body, {"the connection closed after " + std::to_string(arrived) +
                                                                   " of " + std::to_string(*declared_bytes) + " bytes"}));
      }
      return {};
    }
    arrived += read;
    if (!push_block(t, block.substr(0, read), settings)) {
      std::lock_guard lock(t.mutex);
      return core::fail(cancelled_error(t.cancel_cause));
    }
  }
}

void run_exchange(const std::shared_ptr<TransferState>& t, const std::shared_ptr<EngineCore>& engine) {
  const EngineSettings& settings = engine->settings;
  auto fail_now = [&](TransferError error) {
    bool head_done = false;
    {
      std::lock_guard lock(t->mutex);
      head_done = t->head_done;
    }
    if (!head_done) {
      deliver_head(*t, core::fail(std::move(error)), engine);
    } else {
      settle_body(*t, std::move(error), settings);
    }
  };
  auto url = request_url_text(t->request.url);
  if (!url) return fail_now(url.error());
  if (t->request.version == HttpVersionPolicy::http2_prior_knowledge) {
    return fail_now(transfer_error(TransferErrorKind::builder, {"HTTP/2 without TLS is not offered on this system"}));
  }
  t->request.url = std::move(*url);
  for (;;) {
    Round round;
    auto sent = send_round(*t, engine->session, settings, round);
    if (!sent) {
      std::lock_guard lock(t->mutex);
      t->live_request = nullptr;
    }
    if (!sent) return fail_now(sent.error());
    const std::uint64_t limit = t->request.max_redirections.value_or(default_max_redirections);
    auto location = std::find_if(round.headers.begin(), round.headers.end(), [](const auto& h) { return h.first == "location"; });
    if (limit > 0 && is_redirect_status(round.status) && location != round.headers.end()) {
      std::uint64_t done = 0;
      {
        std::lock_guard lock(t->mutex);
        done = t->redirects;
        t->live_request = nullptr;
      }
      if (done >= limit) return fail_now(transfer_error(TransferErrorKind::redirect, {"too many redirects"}));
      auto target = redirect_target(t->request.url, location->second);
      if (!target) return fail_now(target.error());
      {
        std::lock_guard lock(t->mutex);
        ++t->redirects;
      }
      follow_redirect(t->request, *target, round.status);
      continue;
    }
    deliver_head(*t, ResponseHead{round.status, round.headers, t->request.url}, engine);
    auto body = t->request.method == "HEAD" ? core::Result<void, TransferError>() : read_body(*t, round.request.value, declared_body_bytes(round, t->request), settings);
    {
      std::lock_guard lock(t->mutex);
      t->live_request = nullptr;
    }
    if (!body) return fail_now(body.error());
    return settle_body(*t, std::nullopt, settings);
  }
}

void cancel_state(TransferState& t, std::string cause) {
  std::lock_guard lock(t.mutex);
  if (t.cancelled) return;
  t.cancelled = true;
  t.cancel_cause = std::move(cause);
  t.chunks.clear();
  t.queued_bytes = 0;
  if (t.live_request != nullptr) {
    ::WinHttpCloseHandle(t.live_request);  // the worker's handle then fails its waiting call
    t.live_request = nullptr;
  }
  t.changed.notify_all();
}

std::wstring proxy_host_port(const std::string& proxy) {
  auto url = core::parse_url(proxy);
  if (!url || !url->host) return windows::to_wide(proxy);
  return windows::to_wide(core::url_host_port(*url));
}

}  // namespace

Transfer::Transfer(std::shared_ptr<TransferState> state, std::shared_ptr<EngineCore> core)
    : state_(std::move(state)), core_(std::move(core)) {}

void Transfer::read(ChunkCallback on_chunk) {
  TransferState& t = *state_;
  std::optional<core::Result<std::optional<std::string>, TransferError>> ready;
  {
    std::lock_guard lock(t.mutex);
    if (!t.chunks.empty()) {
      std::string chunk = take_arrived_blocks(t.chunks, core_->settings.buffered_body_bytes);
      t.queued_bytes -= chunk.size();
      ready.emplace(std::optional<std::string>(std::move(chunk)));
      t.changed.notify_all();
    } else if (t.failure) {
      ready.emplace(core::fail(*t.failure));
    } else if (t.ended) {
      ready.emplace(std::optional<std::string>());
    } else {
      t.readers.push_back(std::move(on_chunk));
    }
  }
  if (ready) on_chunk(std::move(*ready));
}

void Transfer::cancel() {
  bool settle = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    settle = state_->head_done && !state_->ended && !state_->failure;
  }
  cancel_state(*state_, "cancelled");
  // Readers waiting on a body in flight hear it now; the worker ends by itself.
  if (settle) settle_body(*state_, cancelled_error("cancelled"), core_->settings);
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
  auto shared = std::make_shared<EngineCore>(std::move(settings));
  shared->thread_name = std::move(thread_name);
  const std::optional<std::string>& proxy = shared->settings.proxy;
  const std::wstring proxy_name = proxy && !proxy->empty() ? proxy_host_port(*proxy) : std::wstring();
  const DWORD access = !proxy ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
                              : (proxy->empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY);
  // No agent name: a request carries only the headers its caller gave.
  shared->session = ::WinHttpOpen(nullptr, access, proxy_name.empty() ? WINHTTP_NO_PROXY_NAME : proxy_name.c_str(),
                                WINHTTP_NO_PROXY_BYPASS, 0);
  if (shared->session == nullptr) {
    return core::fail("WinHTTP: the session could not be opened: " + windows::last_windows_error().text());
  }
  return std::unique_ptr<TransferEngine>(new TransferEngine(std::move(shared)));
}

TransferEngine::TransferEngine(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}

TransferEngine::~TransferEngine() {
  std::vector<std::shared_ptr<TransferState>> running;
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    for (const auto& [key, t] : core_->running) running.push_back(t);
  }
  for (const auto& t : running) cancel_state(*t, "the HTTP client stopped");
  {
    std::unique_lock lock(core_->mutex);
    core_->idle.wait(lock, [&] { return core_->running.empty(); });
  }
  ::WinHttpCloseHandle(core_->session);
  core_->session = nullptr;
}

std::shared_ptr<Transfer> TransferEngine::begin(TransferRequest request, HeadCallback on_head) {
  auto state = std::make_shared<TransferState>(std::move(request));
  state->on_head = std::move(on_head);
  auto handle = std::make_shared<Transfer>(state, core_);
  std::unique_lock lock(core_->mutex);
  if (core_->stopping) {
    lock.unlock();
    state->cancelled = true;
    deliver_head(*state, core::fail(cancelled_error("the HTTP client stopped")), core_);
    return handle;
  }
  core_->running.emplace(state.get(), state);
  // The worker runs detached; the engine's destructor waits for `running` to empty.
  auto worker = core::spawn_named_thread(core_->thread_name, [state, engine = core_] {
    run_exchange(state, engine);
    std::lock_guard done(engine->mutex);
    engine->running.erase(state.get());
    if (engine->running.empty()) engine->idle.notify_all();
  });
  if (!worker) {
    core_->running.erase(state.get());
    lock.unlock();
    deliver_head(*state, core::fail(transfer_error(TransferErrorKind::builder, {"no thread for the exchange: " + worker.error().text()})),
                 core_);
    return handle;
  }
  return handle;
}

const EngineSettings& TransferEngine::settings() const { return core_->settings; }

}  // namespace platform::http
