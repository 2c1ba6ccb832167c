#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/core/result.h"

// A small HTTP/1.1 server on 127.0.0.1 for the stand-in's own roads to its
// pages: requests with a Content-Length body (or none), keep-alive, one
// thread per connection. Not a general server: no chunked bodies, no TLS.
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

class LoopbackHttpServer {
 public:
  // Listens on an unused port of 127.0.0.1. A request whose body is longer
  // than max_body_bytes is answered 413 unread and its connection closed.
  static core::Result<std::unique_ptr<LoopbackHttpServer>> start(std::string thread_name,
                                                                 std::size_t max_body_bytes,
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
