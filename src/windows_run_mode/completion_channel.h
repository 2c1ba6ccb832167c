#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/core/result.h"

// The loopback road of a launch's completion: the later launch listens on
// 127.0.0.1 for one line per connection; the primary connects and writes it.
// Lines are framed, written and read as the run-mode protocol's are.
namespace velquist_lib::windows_run_mode {

inline constexpr std::chrono::milliseconds completion_socket_limit_ms{300};

class CompletionReceiver {
 public:
  // Bound to 127.0.0.1 on a port the system picks, listening, non-blocking.
  static core::Result<std::unique_ptr<CompletionReceiver>> open();
  ~CompletionReceiver();
  std::uint16_t port() const;

  // None when nothing waits; otherwise one connection's message (read with a
  // 300 ms receive time-out), or the problem of accepting or reading it.
  std::optional<core::Result<core::Json>> accept_message();

  struct Impl;

 private:
  explicit CompletionReceiver(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Connects to 127.0.0.1:port within 300 ms and sends the message and a
// newline within 300 ms.
core::Status send_protocol_message(std::uint16_t port, const core::Json& message);

}  // namespace velquist_lib::windows_run_mode
