/*
 * Turns a clock passing its deadline into a stop request through a small watcher thread. The
 * constructor either stops the token at once or starts the thread; the destructor sets done_ under
 * the mutex, wakes the thread and joins it, so the members it reads outlive it.
 */
#include "src/native_ocr/recognition_deadline.h"

namespace velquist_lib::native_ocr {

namespace {

// How often the watch looks at the clock: far below any recognition's length.
constexpr std::chrono::milliseconds clock_look_interval{5};

}  // namespace

RecognitionDeadline::RecognitionDeadline(const core::Clock& clock,
                                         std::chrono::steady_clock::time_point deadline)
    : clock_(clock), deadline_(deadline) {
  if (clock_.monotonic() >= deadline_) {
    source_.request_stop();
    return;
  }
  auto watcher = core::spawn_named_thread("vq-ocr-deadline", [this] {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (clock_.monotonic() >= deadline_) {
        source_.request_stop();
        return;
      }
      // Waiting releases the mutex, which lets the destructor set done_.
      done_changed_.wait_for(lock, clock_look_interval);
    }
  });
  if (!watcher) {
    source_.request_stop();
    return;
  }
  watcher_ = std::move(*watcher);
}

RecognitionDeadline::~RecognitionDeadline() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_changed_.notify_all();
  if (watcher_.joinable()) (void)watcher_.join();
}

}  // namespace velquist_lib::native_ocr
