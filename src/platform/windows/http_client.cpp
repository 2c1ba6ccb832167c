#include "src/platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <variant>

#include "src/core/thread.h"
#include "src/core/url.h"
#include "src/platform/http_client_rules.h"
#include "src/platform/http_transfer.h"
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

}  // namespace

struct EngineCore;

// One exchange on a worker thread of its own; cancelling closes its live
// request handle, which ends a WinHTTP call that waits on it.
struct WinHttpTransfer final : TransferState {
  WinHttpTransfer(TransferRequest request, HeadCallback on_head,
                  std::shared_ptr<EngineCore> engine_in);

  // Makes `request` the handle a cancel closes; false once cancelled.
  bool make_live(HINTERNET request);
  // The worker is done with `request`; one a cancel closed already is let go, not closed twice.
  void end_live(Handle& request);
  void close_live();

  const std::shared_ptr<EngineCore> engine;

 protected:
  void room_made() override {}  // the worker waits in wait_for_room, which a read wakes
  void cancel_requested() override;

 private:
  std::mutex live_mutex;
  // Guarded by live_mutex.
  HINTERNET live_request = nullptr;
  bool live_closed = false;
};

struct EngineCore : std::enable_shared_from_this<EngineCore> {
  explicit EngineCore(EngineSettings settings_in) : settings(std::move(settings_in)) {}

  const EngineSettings settings;
  HINTERNET session = nullptr;  // closed after every worker ended

  std::mutex mutex;
  // Guarded by mutex.
  bool stopping = false;
  std::map<WinHttpTransfer*, std::shared_ptr<WinHttpTransfer>> running;  // one worker each
  std::condition_variable idle;  // told when `running` empties
  std::string thread_name;
};

WinHttpTransfer::WinHttpTransfer(TransferRequest request, HeadCallback on_head,
                                 std::shared_ptr<EngineCore> engine_in)
    : TransferState(std::move(request), std::move(on_head), engine_in->settings.buffered_body_bytes,
                    engine_in->settings.on_pause),
      engine(std::move(engine_in)) {}

bool WinHttpTransfer::make_live(HINTERNET request) {
  std::lock_guard lock(live_mutex);
  if (cancelled()) return false;
  live_request = request;
  live_closed = false;
  return true;
}

void WinHttpTransfer::end_live(Handle& request) {
  std::lock_guard lock(live_mutex);
  if (live_closed) request.value = nullptr;
  live_request = nullptr;
  live_closed = false;
}

void WinHttpTransfer::close_live() {
  std::lock_guard lock(live_mutex);
  if (live_request == nullptr) return;
  ::WinHttpCloseHandle(live_request);  // the worker's waiting call then fails
  live_request = nullptr;
  live_closed = true;
}

// What waits on the exchange hears it now; the worker ends by itself.
void WinHttpTransfer::cancel_requested() {
  close_live();
  Deliveries now;
  stopped("cancelled", now);
  run_deliveries(engine->settings, now);
}

namespace {

// WSAETIMEDOUT: Wine's WinHTTP hands the socket's own code on where Windows answers
// ERROR_WINHTTP_TIMEOUT.
constexpr DWORD socket_timed_out = 10060;

TransferError error_of_last(TransferErrorKind phase, DWORD code, std::string_view during) {
  std::vector<std::string> causes{std::string(during) + ": " + windows::windows_error(code).text()};
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case socket_timed_out:
      return transfer_error(phase, std::move(causes), true, false);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_SECURE_FAILURE:
      return transfer_error(phase, std::move(causes), false, true);
    default:
      return transfer_error(phase, std::move(causes));
  }
}

TransferError cancelled_now(const WinHttpTransfer& t) {
  return t.cancellation().value_or(transfer_error(TransferErrorKind::cancelled, {"cancelled"}));
}

// Hands a block to a waiting reader or queues it; waits while the queue is full.
bool push_block(WinHttpTransfer& t, std::string_view block, const EngineSettings& settings) {
  for (;;) {
    Deliveries owed;
    const BlockFate fate = t.offer_block(block, owed);
    run_deliveries(settings, owed);
    switch (fate) {
      case BlockFate::taken:
        return true;
      case BlockFate::cancelled:
        return false;
      case BlockFate::full:
        if (!t.wait_for_room()) return false;
        break;
    }
  }
}

std::string raw_response_headers(HINTERNET request) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             text.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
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
  const int connect_ms =
      r.connect_timeout
          ? std::max(1,
                     static_cast<int>(std::min<long long>(r.connect_timeout->count(), 0x7fffffff)))
          : 60'000;
  const int stall_ms =
      static_cast<int>(std::min<long long>(settings.stall_limit.count(), 0x7fffffff));
  ::WinHttpSetTimeouts(request, 0, connect_ms, stall_ms, stall_ms);
  // The wait for the whole head has a limit of its own (90 s unless set).
  DWORD head_ms = static_cast<DWORD>(stall_ms);
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);
}

core::Result<void, TransferError> send_round(WinHttpTransfer& t, HINTERNET session,
                                             const EngineSettings& settings, Round& round) {
  const TransferRequest& r = t.request();
  auto url = core::parse_url(r.url);
  if (!url || !url->host)
    return core::fail(transfer_error(TransferErrorKind::builder, {"invalid URL"}));
  std::string host = *url->host;
  if (host.starts_with("[")) host = host.substr(1, host.size() - 2);
  const bool secure = url->scheme == "https";
  const auto port = static_cast<INTERNET_PORT>(url->port.value_or(secure ? 443 : 80));
  round.connection.value = ::WinHttpConnect(session, windows::to_wide(host).c_str(), port, 0);
  if (round.connection.value == nullptr)
    return core::fail(error_of_last(TransferErrorKind::builder, ::GetLastError(), "connect"));
  std::string target = core::url_path(*url);
  if (url->query) target += "?" + *url->query;
  round.request.value = ::WinHttpOpenRequest(
      round.connection.value, windows::to_wide(r.method).c_str(), windows::to_wide(target).c_str(),
      nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (round.request.value == nullptr)
    return core::fail(error_of_last(TransferErrorKind::builder, ::GetLastError(), "open request"));
  HINTERNET request = round.request.value;
  if (!t.make_live(request)) return core::fail(cancelled_now(t));
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  if (r.version == HttpVersionPolicy::negotiate) {
    DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
    ::WinHttpSetOption(request, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof http2);
  }
  if (r.fresh_connection) {
    DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
    ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive,
                       sizeof no_keep_alive);
  }
  set_timeouts(request, r, settings);
  // One at a time and added, never replaced: a repeated name goes out as often as it was given.
  for (const auto& [name, value] : r.headers) {
    const std::wstring line = windows::to_wide(name + ": " + value);
    if (!::WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD)) {
      return core::fail(
          error_of_last(TransferErrorKind::builder, ::GetLastError(), "header " + name));
    }
  }
  const DWORD body_bytes = r.body ? static_cast<DWORD>(r.body->size()) : 0;
  LPVOID body =
      r.body && !r.body->empty() ? const_cast<char*>(r.body->data()) : WINHTTP_NO_REQUEST_DATA;
  if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_bytes, body_bytes,
                            0) ||
      !::WinHttpReceiveResponse(request, nullptr)) {
    const DWORD code = ::GetLastError();
    if (t.cancelled() || code == ERROR_WINHTTP_OPERATION_CANCELLED)
      return core::fail(cancelled_now(t));
    return core::fail(error_of_last(TransferErrorKind::request, code, "send"));
  }
  DWORD status = 0;
  DWORD status_bytes = sizeof status;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_bytes,
                        WINHTTP_NO_HEADER_INDEX);
  round.status = static_cast<int>(status);
  round.headers = parse_header_block(raw_response_headers(request));
  return {};
}

// The body's length as the head declares it; none for a chunked body or one without a body.
std::optional<std::uint64_t> declared_body_bytes(const ResponseHead& head,
                                                 const TransferRequest& r) {
  if (r.method == "HEAD" || head.status == 204 || head.status == 304 || head.status < 200)
    return std::nullopt;
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : head.headers) {
    if (name == "transfer-encoding") return std::nullopt;
    if (name != "content-length") continue;
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    length = bytes;
  }
  return length;
}

core::Result<void, TransferError> read_body(WinHttpTransfer& t, HINTERNET request,
                                            std::optional<std::uint64_t> declared_bytes,
                                            const EngineSettings& settings) {
  std::string block(read_block_bytes, '\0');
  std::uint64_t arrived = 0;
  auto failed = [&](DWORD code, std::string_view during) -> core::Result<void, TransferError> {
    if (t.cancelled() || code == ERROR_WINHTTP_OPERATION_CANCELLED)
      return core::fail(cancelled_now(t));
    return core::fail(error_of_last(TransferErrorKind::body, code, during));
  };
  for (;;) {
    // Asking what is there first hands each block on as it arrives, rather than waiting for a full
    // buffer.
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available))
      return failed(::GetLastError(), "wait for data");
    DWORD read = 0;
    if (available > 0 &&
        !::WinHttpReadData(request, block.data(), std::min(available, read_block_bytes), &read)) {
      return failed(::GetLastError(), "read");
    }
    if (read == 0) {
      // A connection that closes early ends the body without an error from the system.
      if (declared_bytes && arrived < *declared_bytes) {
        return core::fail(transfer_error(TransferErrorKind::body,
                                         {"the connection closed after " + std::to_string(arrived) +
                                          " of " + std::to_string(*declared_bytes) + " bytes"}));
      }
      return {};
    }
    arrived += read;
    if (!push_block(t, std::string_view(block).substr(0, read), settings))
      return core::fail(cancelled_now(t));
  }
}

void run_exchange(WinHttpTransfer& t) {
  const EngineSettings& settings = t.engine->settings;
  auto finish = [&](std::optional<TransferError> error) {
    Deliveries owed;
    t.finish(std::move(error), owed);
    run_deliveries(settings, owed);
  };
  auto url = request_url_text(t.request().url);
  if (!url) return finish(url.error());
  if (t.request().version == HttpVersionPolicy::http2_prior_knowledge) {
    return finish(transfer_error(TransferErrorKind::builder,
                                 {"HTTP/2 without TLS is not offered on this system"}));
  }
  t.request().url = std::move(*url);
  for (;;) {
    Round round;
    auto sent = send_round(t, t.engine->session, settings, round);
    if (!sent) {
      t.end_live(round.request);
      return finish(sent.error());
    }
    HeadStep step = t.judge_head(round.status, std::move(round.headers));
    if (auto* redirect = std::get_if<Redirect>(&step)) {
      t.end_live(round.request);
      t.follow(*redirect);
      continue;
    }
    if (auto* error = std::get_if<TransferError>(&step)) {
      t.end_live(round.request);
      return finish(std::move(*error));
    }
    auto& head = std::get<ResponseHead>(step);
    const auto declared_bytes = declared_body_bytes(head, t.request());
    {
      Deliveries owed;
      t.deliver_head(std::move(head), owed);
      run_deliveries(settings, owed);
    }
    auto body = t.request().method == "HEAD"
                    ? core::Result<void, TransferError>()
                    : read_body(t, round.request.value, declared_bytes, settings);
    t.end_live(round.request);
    return finish(body ? std::nullopt : std::optional<TransferError>(body.error()));
  }
}

std::wstring proxy_host_port(const std::string& proxy) {
  auto url = core::parse_url(proxy);
  if (!url || !url->host) return windows::to_wide(proxy);
  return windows::to_wide(core::url_host_port(*url));
}

}  // namespace

void prepare_transfer_library() {}

core::Result<std::unique_ptr<TransferEngine>> TransferEngine::start(EngineSettings settings,
                                                                    std::string thread_name) {
  auto shared = std::make_shared<EngineCore>(std::move(settings));
  shared->thread_name = std::move(thread_name);
  const std::optional<std::string>& proxy = shared->settings.proxy;
  const std::wstring proxy_name =
      proxy && !proxy->empty() ? proxy_host_port(*proxy) : std::wstring();
  const DWORD access =
      !proxy ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
             : (proxy->empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY);
  // No agent name: a request carries only the headers its caller gave.
  shared->session = ::WinHttpOpen(nullptr, access,
                                  proxy_name.empty() ? WINHTTP_NO_PROXY_NAME : proxy_name.c_str(),
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (shared->session == nullptr) {
    return core::fail("WinHTTP: the session could not be opened: " +
                      windows::last_windows_error().text());
  }
  return std::unique_ptr<TransferEngine>(new TransferEngine(std::move(shared)));
}

TransferEngine::TransferEngine(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}

TransferEngine::~TransferEngine() {
  std::vector<std::shared_ptr<WinHttpTransfer>> running;
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    for (const auto& [key, t] : core_->running) running.push_back(t);
  }
  for (const auto& t : running) {
    Deliveries owed;
    t->stopped("the HTTP client stopped", owed);
    t->close_live();
    run_deliveries(core_->settings, owed);
  }
  {
    std::unique_lock lock(core_->mutex);
    core_->idle.wait(lock, [&] { return core_->running.empty(); });
  }
  ::WinHttpCloseHandle(core_->session);
  core_->session = nullptr;
}

std::shared_ptr<Transfer> TransferEngine::begin(TransferRequest request, HeadCallback on_head) {
  auto state = std::make_shared<WinHttpTransfer>(std::move(request), std::move(on_head), core_);
  auto handle = std::make_shared<Transfer>(state);
  std::unique_lock lock(core_->mutex);
  if (core_->stopping) {
    lock.unlock();
    Deliveries owed;
    state->stopped("the HTTP client stopped", owed);
    run_deliveries(core_->settings, owed);
    return handle;
  }
  core_->running.emplace(state.get(), state);
  // The worker runs detached; the engine's destructor waits for `running` to empty.
  auto worker = core::spawn_named_thread(core_->thread_name, [state] {
    run_exchange(*state);
    std::lock_guard done(state->engine->mutex);
    state->engine->running.erase(state.get());
    if (state->engine->running.empty()) state->engine->idle.notify_all();
  });
  if (!worker) {
    core_->running.erase(state.get());
    lock.unlock();
    Deliveries owed;
    state->finish(transfer_error(TransferErrorKind::builder,
                                 {"no thread for the exchange: " + worker.error().text()}),
                  owed);
    run_deliveries(core_->settings, owed);
  }
  return handle;
}

const EngineSettings& TransferEngine::settings() const {
  return core_->settings;
}

}  // namespace platform::http
