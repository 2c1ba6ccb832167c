#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

#include "src/core/thread.h"

// A stop asked of blocking work (a recognition, a pipe write) once a clock
// passes its deadline, so a road that waits for it never waits without end.
// The clock is looked at every few milliseconds, so a test's clock moved by
// hand is seen at once; dropping the deadline ends its watch at once.
namespace core {

class DeadlineStop {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // A deadline already passed stops the token before this returns; so does
  // a watch that cannot be started, rather than a wait without end.
  DeadlineStop(Now now, std::chrono::steady_clock::time_point deadline);
  ~DeadlineStop();
  DeadlineStop(const DeadlineStop&) = delete;
  DeadlineStop& operator=(const DeadlineStop&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // Whether the stop came from the deadline.
  bool passed() const { return source_.stop_requested(); }

 private:
  const Now now_;
  const std::chrono::steady_clock::time_point deadline_;
  std::stop_source source_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;  // guarded by mutex_
  NamedThread watcher_;
};

}  // namespace core
