#include "src/core/deadline_stop.h"

#include <utility>

namespace core {

namespace {

// How often the watch looks at the clock: far below any limit it keeps.
constexpr std::chrono::milliseconds clock_look_interval{5};

}  // namespace

DeadlineStop::DeadlineStop(Now now, std::chrono::steady_clock::time_point deadline)
    : now_(std::move(now)), deadline_(deadline) {
  if (now_() >= deadline_) {
    source_.request_stop();
    return;
  }
  auto watcher = spawn_named_thread("vq-deadline", [this] {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (now_() >= deadline_) {
        source_.request_stop();
        return;
      }
      done_changed_.wait_for(lock, clock_look_interval);
    }
  });
  if (!watcher) {
    source_.request_stop();
    return;
  }
  watcher_ = std::move(*watcher);
}

DeadlineStop::~DeadlineStop() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_changed_.notify_all();
  if (watcher_.joinable()) (void)watcher_.join();
}

}  // namespace core
