#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/core/result.h"

// A small HTTP/1.1 server on 127.0.0.1 for the stand-in's own roads to its
// pages: requests with a Content-Length body (or none), keep-alive, one
// thread per connection. Not a general server: no chunked bodies, no TLS.
// Any local user can connect, so its connections are bounded: a cap, an idle
// time, a gate on the request line, and an accept loop that outlives a
// shortage of descriptors.
namespace platform::standin {

struct LoopbackHttpRequest {
  std::string method;
  std::string target;                                        // the request line's path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // The first header of that lower-case name, or empty.
  std::string header(std::string_view name) const;
};

struct LoopbackHttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Runs on the connection's thread; may block (a later request on that
// connection waits for it).
using LoopbackHttpHandler = std::function<LoopbackHttpResponse(LoopbackHttpRequest)>;

// Sees a request's target as soon as its request line is in, before its
// headers or body are read; false answers 403 and closes the connection.
// Runs on the connection's thread.
using LoopbackHttpGate = std::function<bool(std::string_view target)>;

// WebSocket connections (RFC 6455) a server may take besides its requests:
// a GET with `Upgrade: websocket` whose request `accepts` lets in is
// answered 101 and from then each whole message the client sends is handed
// to `handler`, each on a thread of its own (a message waits for none before
// it), with the handshake's request; what it answers, if anything, goes back
// as one binary message. Pings are answered; a close or a broken frame ends
// the connection once the messages being handled are done.
struct LoopbackSocketRoad {
  std::function<bool(const LoopbackHttpRequest& handshake)> accepts;
  std::function<std::optional<std::string>(const LoopbackHttpRequest& handshake,
                                           std::string message)>
      handler;
};

struct LoopbackHttpLimits {
  // A request whose body is longer is answered 413 unread and its
  // connection closed.
  std::size_t max_body_bytes = 0;
  // Connections served at once. Past it a new connection takes the place of
  // the oldest one waiting for a request (one never let through the gate
  // first); when every one is inside a request the new one is closed.
  std::size_t max_connections = 64;
  // A connection whose request head has not come whole this long after it
  // opened or after its last answer, or whose body stalls this long, is
  // closed.
  std::chrono::milliseconds idle_timeout{5'000};
  LoopbackHttpGate gate;  // none lets every request through
  // None answers an upgrade as any request.
  std::optional<LoopbackSocketRoad> sockets;
};

class LoopbackHttpServer {
 public:
  // Listens on an unused port of 127.0.0.1. A failed accept (no descriptor
  // left, for one) is tried again after a pause that grows while it fails;
  // only stop() ends accepting.
  static core::Result<std::unique_ptr<LoopbackHttpServer>> start(std::string thread_name,
                                                                 LoopbackHttpLimits limits,
                                                                 LoopbackHttpHandler handler);
  ~LoopbackHttpServer();  // stop()
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const;

  // Closes the listener and every connection and waits for their threads.
  // Not from a handler.
  void stop();

 private:
  struct State;
  explicit LoopbackHttpServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace platform::standin
