#pragma once

#include <functional>
#include <memory>

// The system asking the program to end: on Windows the console's close and
// break events (a session that ends closes the console), on the stand-in
// SIGINT and SIGTERM. The program answers with its orderly exit, as it does
// for a quit from the tray.
namespace platform {

class TerminationRequestWatch {
 public:
  // on_request runs on a thread of the watch's own (never inside a signal
  // handler) for the first request. A second request while the first is
  // still being served ends the process at once, as the system would
  // without a watch: a user who asks twice means it.
  explicit TerminationRequestWatch(std::function<void()> on_request);
  // Gives the requests back to the system's default handling.
  ~TerminationRequestWatch();
  TerminationRequestWatch(const TerminationRequestWatch&) = delete;
  TerminationRequestWatch& operator=(const TerminationRequestWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
