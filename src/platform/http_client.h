#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"

// The HTTP client port: an engine serving every exchange of its owner
// (libcurl's multi interface on one thread in the stand-in, a WinHTTP worker
// thread per exchange on Windows). An exchange answers its response head
// once, then hands the body out block by block as the reader asks for it;
// while the reader is behind, the transfer pauses, so a body is never
// buffered beyond `buffered_body_bytes` and one block. Redirects are followed
// by the engine itself (within the request's limit), so methods, bodies and
// credentials change across them as browsers do. The URL is parsed and
// sent as the URL Standard serialises it ("a b" goes as "a%20b").
namespace platform::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class HttpVersionPolicy {
  negotiate,              // HTTP/2 over TLS where the server offers it, else HTTP/1.1
  http1_only,             // HTTP/1.1 and nothing else
  http2_prior_knowledge,  // HTTP/2 from the first byte, also in clear text (h2c)
};

struct TransferRequest {
  std::string method;  // sent as written
  std::string url;
  HeaderList headers;               // in order; repeated names are all sent
  std::optional<std::string> body;  // none: no body; empty: an empty one
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::uint64_t> max_redirections;  // none: default_max_redirections
  HttpVersionPolicy version = HttpVersionPolicy::negotiate;
  bool fresh_connection = false;  // neither reuse a kept connection nor keep this one
};

inline constexpr std::uint64_t default_max_redirections = 10;

struct ResponseHead {
  int status = 0;
  // Lower-case names; each distinct name where it first arrived, with all its
  // values in arrival order. Values not in UTF-8 have U+FFFD in their place.
  HeaderList headers;
  std::string url;  // the final URL, after redirects
};

enum class TransferErrorKind {
  builder,    // the request could not be made (an unsupported URL, say)
  request,    // sending, or waiting for the head, failed
  redirect,   // too many redirects, or one that leads nowhere usable
  body,       // reading the body failed after the head
  decode,     // the body could not be decoded
  cancelled,  // the owner cancelled, or the engine stopped
};

struct TransferError {
  TransferErrorKind kind = TransferErrorKind::request;
  bool is_timeout = false;
  bool is_connect = false;
  std::vector<std::string> causes;  // the immediate cause first
};

// "builder error", "error sending request", "error following redirect",
// "request or response body error", "error decoding response body",
// "request cancelled".
std::string_view transfer_error_description(TransferErrorKind kind);
// The description, ": " and the causes joined by ": ".
std::string transfer_error_text(const TransferError& error);

struct EngineSettings {
  // An exchange that moves no byte for this long while it is not paused for
  // its reader fails as timed out.
  std::chrono::milliseconds stall_limit{300'000};
  // Body bytes held for a reader that is behind; the transfer pauses past it.
  std::size_t buffered_body_bytes = 256 * 1024;
  // None: the system's proxy settings (the proxy environment in the
  // stand-in); "" a direct connection; otherwise the proxy URL.
  std::optional<std::string> proxy;
  // Tests: called on a thread of the engine each time a transfer pauses.
  std::function<void()> on_pause;
  // Told when a callback threw; the engine goes on. None: standard error.
  std::function<void(std::string_view)> on_callback_failure;
};

// What a transfer holds right now, for tests and benchmarks.
struct TransferStats {
  std::size_t queued_bytes = 0;
  std::size_t peak_queued_bytes = 0;
  bool paused = false;
  std::uint64_t redirects = 0;
};

class Transfer;
// The exchange's handle comes along, since the head may arrive before begin()
// has returned it.
using HeadCallback =
    std::function<void(std::shared_ptr<Transfer>, core::Result<ResponseHead, TransferError>)>;
// A block of body data, none at the end of the body, or the failure.
using ChunkCallback = std::function<void(core::Result<std::optional<std::string>, TransferError>)>;

class TransferState;
struct EngineCore;

// One exchange. Handles may be shared; any thread.
class Transfer {
 public:
  explicit Transfer(std::shared_ptr<TransferState> state);

  // Asks for the next block. Readers are served one at a time in the order
  // they asked; a block that is ready is handed over on the calling thread,
  // one that is not yet from a thread of the engine. Only after the head.
  void read(ChunkCallback on_chunk);
  // Ends the exchange and closes its connection: a head not yet answered and
  // every waiting reader get a `cancelled` failure. Idempotent.
  void cancel();
  TransferStats stats() const;
  // True once the body has ended without failure and every block was handed
  // out: the next read would only report the end.
  bool body_drained() const;

 private:
  std::shared_ptr<TransferState> state_;
};

// Loads what an engine's first exchange would otherwise load on its way (in
// the stand-in libcurl and the libraries it brings; WinHTTP comes with the
// program), so a person's first request does not wait for it. Nothing is
// sent or logged; a library that does not load is left for that exchange to
// report. Blocks on the loader; any thread.
void prepare_transfer_library();

class TransferEngine {
 public:
  // Starts the engine. Fails when the HTTP library or its thread cannot start.
  static core::Result<std::unique_ptr<TransferEngine>> start(
      EngineSettings settings, std::string thread_name = "vq-http-transfer");
  // Stops the thread: exchanges still running fail as cancelled. Not from a callback.
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // Starts an exchange; `on_head` is called exactly once, from the engine
  // thread (from inside begin() only when the engine has stopped). Callbacks
  // must not block.
  std::shared_ptr<Transfer> begin(TransferRequest request, HeadCallback on_head);

  const EngineSettings& settings() const;

 private:
  explicit TransferEngine(std::shared_ptr<EngineCore> core);
  std::shared_ptr<EngineCore> core_;
};

}  // namespace platform::http
