#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "src/core/json.h"
#include "src/core/result.h"

// The double's one line to the browser: the DevTools protocol over a
// WebSocket on a loopback port (Winsock), commands answered by id and events
// handed on with their session.
namespace webview_double {

using Answer = std::function<void(core::Result<core::Json>)>;
using EventSink =
    std::function<void(const std::string& session, const std::string& method, const core::Json&)>;

class DevtoolsSocket {
 public:
  // Reads the browser's WebSocket address from http://127.0.0.1:port/json/version
  // and connects to it; events and answers come on a reader thread of its own.
  static core::Result<std::shared_ptr<DevtoolsSocket>> connect(std::uint16_t port,
                                                               EventSink events);
  ~DevtoolsSocket();

  // answer may be empty; it runs on the reader thread (or at once on a send failure).
  void send(const std::string& method, core::Json params, const std::string& session,
            Answer answer);

 private:
  DevtoolsSocket() = default;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace webview_double
