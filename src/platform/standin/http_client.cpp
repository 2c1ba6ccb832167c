/*
 * Runs HTTP exchanges on one engine thread that owns a libcurl multi handle. Other threads queue
 * add, cancel and resume commands under the core's mutex and wake the engine, which takes them in
 * batches, drives the transfers and settles those that end. Callbacks are gathered as deliveries
 * and run between steps with no lock held. Redirects are followed here and not by libcurl: the
 * same transfer is configured again for its next exchange. Destroying the engine settles whatever
 * is still running or queued and joins the thread.
 */
#include "src/platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <variant>

#include "src/core/ascii.h"
#include "src/core/thread.h"
#include "src/platform/http_client_rules.h"
#include "src/platform/http_transfer.h"
#include "src/platform/standin/curl_library.h"

namespace platform::http {

namespace {

using Clock = std::chrono::steady_clock;

// Commands run in the order they were queued, so a cancel posted after its add finds the transfer
// already started or settled.
enum class CommandKind { add, cancel, resume };

// The loaded library: only code that runs once an engine has its multi handle calls it.
const standin::CurlLibrary& curl() {
  // Neither dereference is checked, so the library must have loaded successfully before this is
  // called.
  return **standin::curl_library();
}

}  // namespace

// One exchange on libcurl's multi handle; its bytes move on the engine thread.
struct CurlTransfer final : TransferState {
  CurlTransfer(TransferRequest request, HeadCallback on_head, std::shared_ptr<EngineCore> core_in);

  // Engine thread only.
  CURL* easy = nullptr;
  // libcurl does not copy this list, so it has to outlive the easy handle. release_easy frees it.
  curl_slist* header_list = nullptr;
  // libcurl writes its detailed error text here while the easy handle lives, which is why it is a
  // member and not a local.
  char error_buffer[CURL_ERROR_SIZE] = {};
  HeaderBlock block;  // the response block being read
  // Set by the header callback just before it breaks off the exchange; finish_transfer then starts
  // the next one.
  std::optional<Redirect> redirect_to;
  // A failure found inside a callback. It takes precedence over libcurl's own code, which would
  // only say that the callback refused the data.
  std::optional<TransferError> pending_error;
  // When bytes last moved in either direction, or when the transfer was last paused or resumed.
  // The stall limit is measured from here.
  Clock::time_point last_progress{};
  // The upload count seen last, so that on_progress can tell real progress from a call where
  // nothing moved.
  curl_off_t uploaded = 0;
  // Keeps the core alive for as long as the transfer is held, even after the engine object is
  // gone. The core points back through commands and active, and both are emptied before the thread
  // ends.
  const std::shared_ptr<EngineCore> core;

 protected:
  void room_made() override;
  void cancel_requested() override;

 private:
  // The downcast holds because this object is itself a CurlTransfer owned by a shared_ptr.
  std::shared_ptr<CurlTransfer> self() {
    return std::static_pointer_cast<CurlTransfer>(shared_from_this());
  }
};

// The state shared by the engine object, its transfers and the engine thread. The first group of
// fields needs the mutex; the second belongs to the engine thread and is used without it.
struct EngineCore : std::enable_shared_from_this<EngineCore> {
  explicit EngineCore(EngineSettings settings_in) : settings(std::move(settings_in)) {}

  // Queues a command for the engine thread and wakes it. False once stopped.
  // Before the thread has its multi handle, the command waits for its first pass.
  bool post(CommandKind kind, std::shared_ptr<CurlTransfer> transfer) {
    std::lock_guard lock(mutex);
    if (stopping || ended) return false;
    commands.emplace_back(kind, std::move(transfer));
    // The wake-up is sent with the mutex held. The engine thread clears multi under the same mutex
    // before it destroys the handle, so the handle cannot vanish during this call.
    if (multi != nullptr) {
      curl().multi_wakeup(multi);
    } else {
      asked.notify_all();
    }
    return true;
  }

  const EngineSettings settings;

  std::mutex mutex;
  // Guarded by mutex.
  CURLM* multi = nullptr;
  bool stopping = false;
  bool ended = false;             // the thread takes no more commands
  std::condition_variable asked;  // a command or the stop, before the library is loaded
  std::vector<std::pair<CommandKind, std::shared_ptr<CurlTransfer>>> commands;

  // Engine thread only.
  std::map<CurlTransfer*, std::shared_ptr<CurlTransfer>> active;
  Deliveries deliveries;  // run after each pass, no lock held
  core::NamedThread thread;
};

// The base class is initialised first and reads the settings through core_in, which is moved into
// core only afterwards.
CurlTransfer::CurlTransfer(TransferRequest request, HeadCallback on_head,
                           std::shared_ptr<EngineCore> core_in)
    : TransferState(std::move(request), std::move(on_head), core_in->settings.buffered_body_bytes,
                    core_in->settings.on_pause),
      core(std::move(core_in)) {}

// Easy handles belong to the engine thread, so freed buffer space is only reported to it. A
// refused post can be ignored: a stopped engine has nothing left to resume.
void CurlTransfer::room_made() {
  core->post(CommandKind::resume, self());
}

// Once the engine has stopped, it has settled everything it ran already.
void CurlTransfer::cancel_requested() {
  core->post(CommandKind::cancel, self());
}

namespace {

// libcurl hands over one header line per call. Returning the full size goes on; a different count
// makes libcurl end the exchange with a write error.
size_t header_block(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<CurlTransfer*>(user);
  const std::string_view line(data, size * count);
  t.last_progress = Clock::now();
  if (line.empty() || t.cancelled()) return 0;
  if (t.head_done()) return size * count;  // trailers
  // Until the block is complete there is nothing to judge.
  if (!t.block.add_line(line)) return size * count;
  long status = 0;
  curl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  // Interim answers such as 100 or 103 are dropped and the block emptied for the real head. 101 is
  // kept as a final answer, since no other head follows it.
  if (status >= 100 && status < 200 && status != 101) {
    t.block.clear();
    return size * count;
  }
  HeadStep step = t.judge_head(static_cast<int>(status), t.block.headers());
  if (auto* redirect = std::get_if<Redirect>(&step)) {
    t.redirect_to = std::move(*redirect);
    return 0;  // ends this exchange; the engine starts the next one
  }
  if (auto* error = std::get_if<TransferError>(&step)) {
    // Stored for finish_transfer, because the returned 0 tells libcurl nothing about the reason.
    t.pending_error = std::move(*error);
    return 0;
  }
  t.deliver_head(std::get<ResponseHead>(std::move(step)), t.core->deliveries);
  return size * count;
}

size_t body_block(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<CurlTransfer*>(user);
  t.last_progress = Clock::now();
  switch (t.offer_block(std::string_view(data, size * count), t.core->deliveries)) {
    case BlockFate::taken:
      return size * count;
    case BlockFate::full:
      // libcurl keeps the block and offers the whole of it again after the transfer is resumed, so
      // full must mean that no part of it was taken.
      return CURL_WRITEFUNC_PAUSE;
    case BlockFate::cancelled:
      return 0;
  }
  return 0;
}

// libcurl calls these from C: nothing may unwind through it, so a failure
// ends the exchange instead.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  try {
    return header_block(data, size, count, user);
  } catch (const std::exception& error) {
    static_cast<CurlTransfer*>(user)->pending_error =
        transfer_error(TransferErrorKind::request, {error.what()});
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  try {
    return body_block(data, size, count, user);
  } catch (const std::exception& error) {
    static_cast<CurlTransfer*>(user)->pending_error =
        transfer_error(TransferErrorKind::body, {error.what()});
    return 0;
  }
}

// libcurl calls this regularly, even when nothing moves. Only uploads are compared, as received
// data is stamped in the other callbacks. A non-zero answer aborts the exchange, so a cancelled
// transfer can end here before its command is run.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& t = *static_cast<CurlTransfer*>(user);
  if (uploaded != t.uploaded) {
    t.uploaded = uploaded;
    t.last_progress = Clock::now();
  }
  return t.cancelled() ? 1 : 0;
}

// The handle leaves the multi handle before it is destroyed, and the header list goes last because
// the handle refers to it. Both fields are reset, so a second call, or one for a transfer that has
// no handle, does nothing.
void release_easy(CurlTransfer& t, CURLM* multi) {
  if (t.easy != nullptr) {
    curl().multi_remove_handle(multi, t.easy);
    curl().easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  curl().slist_free_all(t.header_list);
  t.header_list = nullptr;
}

// Prepares a new exchange. It runs again for each redirect, so everything the previous exchange
// left in the transfer is reset here.
core::Result<void, TransferError> configure(CurlTransfer& t, const EngineSettings& settings) {
  t.request().url = TRY(request_url_text(t.request().url));
  CURL* easy = curl().easy_init();
  if (easy == nullptr)
    return core::fail(
        transfer_error(TransferErrorKind::builder, {"the HTTP client could not be made"}));
  // Stored at once, so that release_easy finds the handle whatever happens next.
  t.easy = easy;
  const TransferRequest& r = t.request();
  t.error_buffer[0] = '\0';
  t.block.clear();
  t.redirect_to.reset();
  t.pending_error.reset();
  t.uploaded = 0;
  t.last_progress = Clock::now();

  // Lets run_engine get from a finished easy handle back to its transfer.
  curl().easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl().easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
  // libcurl must not use signals for its timeouts, because they would hit a process with several
  // threads.
  curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have to reach header_block, where judge_head decides on them.
  curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Without this, a proxy's answer to CONNECT would come through on_header and be taken for the
  // response head.
  curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl().easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl().easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default, and on_progress would never run without this.
  curl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl().easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  if (settings.proxy) curl().easy_setopt(easy, CURLOPT_PROXY, settings.proxy->c_str());
  switch (r.version) {
    case HttpVersionPolicy::negotiate:
      // HTTP/2 is offered over TLS only; plain http stays on HTTP/1.1.
      curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
      break;
    case HttpVersionPolicy::http1_only:
      curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
      break;
    case HttpVersionPolicy::http2_prior_knowledge:
      curl().easy_setopt(easy, CURLOPT_HTTP_VERSION,
                         static_cast<long>(CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE));
      break;
  }
  if (r.connect_timeout) {
    // libcurl reads 0 as "its default"; a zero limit is the smallest one here.
    curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       std::max<long>(1, static_cast<long>(r.connect_timeout->count())));
  }
  if (r.fresh_connection) {
    // The first option takes no pooled connection, and the second leaves none behind for later
    // transfers.
    curl().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }

  bool has_content_type = false;
  for (const auto& [name, value] : r.headers) {
    if (core::equal_ignoring_ascii_case(name, "content-type")) has_content_type = true;
    // "Name;" is libcurl's form for a header sent with an empty value.
    t.header_list = curl().slist_append(t.header_list,
                                        (value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  if (r.method == "HEAD") {
    // NOBODY also tells libcurl not to wait for a body. Setting HEAD as a custom method would not
    // do that. A body given with HEAD is not sent.
    curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (r.body) {
    // The size is given explicitly because the body may contain zero bytes.
    curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    // Unlike string options, the body is not copied by libcurl. It must stay unchanged in the
    // request until the easy handle is released.
    curl().easy_setopt(easy, CURLOPT_POSTFIELDS, r.body->data());
    // POSTFIELDS implies POST, so other methods have to be named.
    if (r.method != "POST") curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    // Nothing the caller did not ask for: no form type, no 100-continue pause.
    if (!has_content_type) t.header_list = curl().slist_append(t.header_list, "Content-Type:");
    t.header_list = curl().slist_append(t.header_list, "Expect:");
  } else if (r.method != "GET") {
    curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  curl().easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);
  return {};
}

// Puts libcurl's general text first and adds the detail from the error buffer if it says something
// else. It queries the easy handle on a timeout, so it must run before release_easy.
TransferError error_of_code(CurlTransfer& t, CURLcode code, bool head_done) {
  std::vector<std::string> causes{curl().easy_strerror(code)};
  if (t.error_buffer[0] != '\0' && causes.front() != t.error_buffer)
    causes.emplace_back(t.error_buffer);
  // Once the head has been delivered, a failure concerns the body.
  const TransferErrorKind phase = head_done ? TransferErrorKind::body : TransferErrorKind::request;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return transfer_error(head_done ? phase : TransferErrorKind::builder, std::move(causes));
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      // The last argument marks a failure to connect, the one before it a timeout.
      return transfer_error(phase, std::move(causes), false, true);
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      // A connect time of 0 means that the connection was never made, so the timeout counts as a
      // connect failure too.
      curl().easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connected);
      return transfer_error(phase, std::move(causes), true, connected == 0);
    }
    case CURLE_BAD_CONTENT_ENCODING:
      return transfer_error(TransferErrorKind::decode, std::move(causes));
    case CURLE_TOO_MANY_REDIRECTS:
      return transfer_error(TransferErrorKind::redirect, std::move(causes));
    default:
      return transfer_error(phase, std::move(causes));
  }
}

// Starts an exchange or settles the transfer on the spot. A transfer enters active only after
// libcurl has accepted its handle.
void add_transfer(EngineCore& core, CURLM* multi, const std::shared_ptr<CurlTransfer>& t) {
  if (auto configured = configure(*t, core.settings); !configured) {
    release_easy(*t, multi);
    t->finish(configured.error(), core.deliveries);
    return;
  }
  if (curl().multi_add_handle(multi, t->easy) != CURLM_OK) {
    release_easy(*t, multi);
    t->finish(transfer_error(TransferErrorKind::builder, {"the HTTP client refused the transfer"}),
              core.deliveries);
    return;
  }
  core.active.emplace(t.get(), t);
}

// Picks the outcome in order: a failure noted by a callback, libcurl's code, then a connection
// that ended without a head.
void finish_transfer(EngineCore& core, CURLM* multi, CurlTransfer& t, CURLcode code) {
  // Erasing from active may drop the last other reference, and t is still used after that.
  auto keep = core.active.at(&t);
  std::optional<TransferError> error;  // read while the easy handle lives
  if (t.pending_error) {
    error = std::move(t.pending_error);
  } else if (code != CURLE_OK) {
    error = error_of_code(t, code, t.head_done());
  } else if (!t.head_done()) {
    error = transfer_error(TransferErrorKind::request,
                           {"the connection closed before a response head"});
  }
  release_easy(t, multi);
  core.active.erase(&t);
  // Checked before the redirect, so a cancelled transfer never starts another exchange.
  if (t.cancelled()) return t.stopped("cancelled", core.deliveries);
  // A redirect ends with the write error that header_block provoked, so the error worked out above
  // is dropped here.
  if (t.redirect_to) {
    // The request may change only now: the released handle was still pointing into it.
    t.follow(*t.redirect_to);
    return add_transfer(core, multi, keep);
  }
  t.finish(std::move(error), core.deliveries);
}

void cancel_transfer(EngineCore& core, CURLM* multi, const std::shared_ptr<CurlTransfer>& t,
                     std::string_view cause) {
  // Not running (yet, or any more) is alike: only what waits on it is told.
  core.active.erase(t.get());
  release_easy(*t, multi);
  t->stopped(cause, core.deliveries);
}

// Collects first and settles afterwards, since erasing from active inside the first loop would
// break the iteration.
void check_stalls(EngineCore& core, CURLM* multi) {
  const auto now = Clock::now();
  std::vector<std::shared_ptr<CurlTransfer>> stalled;
  for (const auto& [key, t] : core.active) {
    if (t->paused()) {
      t->last_progress = now;  // a reader that is behind is no stall
    } else if (now - t->last_progress >= core.settings.stall_limit) {
      stalled.push_back(t);
    }
  }
  for (const auto& t : stalled) {
    const bool head_done = t->head_done();
    release_easy(*t, multi);
    core.active.erase(t.get());
    t->finish(
        transfer_error(head_done ? TransferErrorKind::body : TransferErrorKind::request,
                       {"operation timed out",
                        "no data for " + std::to_string(core.settings.stall_limit.count()) + " ms"},
                       true, false),
        core.deliveries);
  }
}

// Chooses how long to sleep: at most 1000 ms, less if libcurl has a timer due or a transfer nears
// its stall limit. With a limit of 30000 ms and 29800 ms of silence, 200 ms are left and the
// result is 201.
long poll_timeout_ms(EngineCore& core, CURLM* multi) {
  long timeout = -1;
  curl().multi_timeout(multi, &timeout);
  if (timeout < 0 || timeout > 1000) timeout = 1000;
  const auto now = Clock::now();
  for (const auto& [key, t] : core.active) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          t->last_progress + core.settings.stall_limit - now)
                          .count();
    // The division into milliseconds rounds towards zero. The extra one makes the engine wake
    // after the limit has passed and not just short of it.
    timeout = std::min<long>(timeout, std::max<long>(0, static_cast<long>(left) + 1));
  }
  return timeout;
}

void run_commands(EngineCore& core, CURLM* multi, bool stopping,
                  std::vector<std::pair<CommandKind, std::shared_ptr<CurlTransfer>>>& commands) {
  for (auto& [kind, t] : commands) {
    switch (kind) {
      case CommandKind::add:
        // The transfer may have been cancelled while its add was still waiting in the queue.
        if (t->cancelled() || stopping) {
          cancel_transfer(core, multi, t, stopping ? "the HTTP client stopped" : "cancelled");
        } else {
          add_transfer(core, multi, t);
        }
        break;
      case CommandKind::cancel:
        cancel_transfer(core, multi, t, "cancelled");
        break;
      case CommandKind::resume:
        // A transfer that has ended in the meantime has no easy handle, so active is checked
        // first.
        if (core.active.contains(t.get()) && t->resume_if_room()) {
          // The time spent paused was the reader's, so the stall clock starts afresh.
          t->last_progress = Clock::now();
          curl().easy_pause(t->easy, CURLPAUSE_CONT);
        }
        break;
    }
  }
}

// One pass takes the commands, moves data, settles finished and stalled transfers, runs the
// callbacks and then sleeps until something happens.
void run_engine(EngineCore& core, CURLM* multi) {
  for (;;) {
    std::vector<std::pair<CommandKind, std::shared_ptr<CurlTransfer>>> commands;
    bool stopping = false;
    {
      std::lock_guard lock(core.mutex);
      // Taking the whole batch lets the commands run without the mutex, so callers can go on
      // posting.
      commands.swap(core.commands);
      stopping = core.stopping;
    }
    run_commands(core, multi, stopping, commands);
    run_deliveries(core.settings, core.deliveries);
    if (stopping) break;

    int running = 0;
    curl().multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl().multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CurlTransfer* t = nullptr;
      curl().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      // The result is read before finish_transfer removes the handle, after which message is no
      // longer valid.
      if (t != nullptr && core.active.contains(t))
        finish_transfer(core, multi, *t, message->data.result);
    }
    check_stalls(core, multi);
    run_deliveries(core.settings, core.deliveries);
    // A wake-up sent before this call is remembered by libcurl, so a command posted since the swap
    // above is not slept through.
    curl().multi_poll(multi, nullptr, 0, static_cast<int>(poll_timeout_ms(core, multi)), nullptr);
  }
  // cancel_transfer erases from active, so it works from this copy, which also keeps the transfers
  // alive.
  std::vector<std::shared_ptr<CurlTransfer>> running;
  for (const auto& [key, t] : core.active) running.push_back(t);
  for (const auto& t : running) cancel_transfer(core, multi, t, "the HTTP client stopped");
  run_deliveries(core.settings, core.deliveries);
}

// Settles what was asked for before the engine could run it; later commands
// are refused as by a stopped client.
void settle_queued_transfers(EngineCore& core, const std::string& cause, bool failed) {
  std::vector<std::pair<CommandKind, std::shared_ptr<CurlTransfer>>> commands;
  {
    std::lock_guard lock(core.mutex);
    // Set under the same lock as the swap, so no command can be accepted after the last batch was
    // taken.
    core.ended = true;
    commands.swap(core.commands);
  }
  for (auto& [kind, t] : commands) {
    // Only an add has somebody waiting for an outcome; a cancel or resume refers to a transfer
    // that never ran.
    if (kind != CommandKind::add) continue;
    if (failed) {
      t->finish(transfer_error(TransferErrorKind::builder, {cause}), core.deliveries);
    } else {
      t->stopped(cause, core.deliveries);
    }
  }
  run_deliveries(core.settings, core.deliveries);
}

// The engine thread loads libcurl itself when the first transfer is asked
// for: neither the start nor the threads it makes wait for the library.
void run_engine_thread(EngineCore& core) {
  // Sleeps until the first command or the stop, loads the library, publishes the multi handle and
  // runs the engine until it is stopped.
  bool stopping = false;
  {
    std::unique_lock lock(core.mutex);
    // The condition is tested before sleeping, so a stop or command that came before the wait is
    // not missed.
    core.asked.wait(lock, [&] { return core.stopping || !core.commands.empty(); });
    stopping = core.stopping;
  }
  if (stopping) return settle_queued_transfers(core, "the HTTP client stopped", false);
  const auto& library = standin::curl_library();
  CURLM* multi = library ? curl().multi_init() : nullptr;
  if (multi == nullptr) {
    return settle_queued_transfers(
        core,
        library ? std::string("libcurl: the transfer engine could not be made") : library.error(),
        true);
  }
  {
    std::lock_guard lock(core.mutex);
    // From here on post wakes the multi handle. Commands queued earlier are still in the list, and
    // the first pass takes them.
    core.multi = multi;
  }
  run_engine(core, multi);
  {
    std::lock_guard lock(core.mutex);
    // Cleared before the cleanup below, so that neither post nor the destructor can wake a
    // destroyed handle.
    core.multi = nullptr;
    core.ended = true;
  }
  curl().multi_cleanup(multi);
}

}  // namespace

// Loads the library ahead of time, so that the first transfer need not wait for it.
void prepare_transfer_library() {
  (void)standin::curl_library();
}

core::Result<std::unique_ptr<TransferEngine>> TransferEngine::start(EngineSettings settings,
                                                                    std::string thread_name) {
  auto core = std::make_shared<EngineCore>(std::move(settings));
  // The thread gets a plain pointer. That holds because the engine object owns the core and joins
  // the thread before letting go of it.
  auto thread = core::spawn_named_thread(std::move(thread_name),
                                         [raw = core.get()] { run_engine_thread(*raw); });
  if (!thread)
    return core::fail("the HTTP transfer thread could not start: " + thread.error().text());
  core->thread = std::move(*thread);
  return std::unique_ptr<TransferEngine>(new TransferEngine(std::move(core)));
}

TransferEngine::TransferEngine(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}

// Blocks until the engine thread has settled its transfers and run their callbacks.
TransferEngine::~TransferEngine() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    // The thread may be sleeping in libcurl or still waiting for its first command, so both are
    // woken.
    if (core_->multi != nullptr) curl().multi_wakeup(core_->multi);
    core_->asked.notify_all();
  }
  if (core_->thread.joinable()) (void)core_->thread.join();
}

// Always returns a transfer. If the engine has stopped, the outcome is delivered on the calling
// thread before this returns, through a local list because the core's list belongs to the engine
// thread.
std::shared_ptr<Transfer> TransferEngine::begin(TransferRequest request, HeadCallback on_head) {
  auto state = std::make_shared<CurlTransfer>(std::move(request), std::move(on_head), core_);
  if (!core_->post(CommandKind::add, state)) {
    Deliveries now;
    state->stopped("the HTTP client stopped", now);
    run_deliveries(core_->settings, now);
  }
  return std::make_shared<Transfer>(state);
}

const EngineSettings& TransferEngine::settings() const {
  return core_->settings;
}

}  // namespace platform::http
