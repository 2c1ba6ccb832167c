#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "src/core/clock.h"
#include "src/core/thread.h"

// A stop asked of a recognition once the clock passes its deadline, so a road
// that waits for OCR never waits without end. The clock is looked at every few
// milliseconds, so a manual clock moved by a test is seen at once; dropping
// the deadline ends its watch without waiting for the clock.
namespace velquist_lib::native_ocr {

class RecognitionDeadline {
 public:
  // A deadline already passed stops the token before this returns; so does
  // a watch that cannot be started, rather than a wait without end.
  RecognitionDeadline(const core::Clock& clock, std::chrono::steady_clock::time_point deadline);
  ~RecognitionDeadline();
  RecognitionDeadline(const RecognitionDeadline&) = delete;
  RecognitionDeadline& operator=(const RecognitionDeadline&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // Whether the stop came from the deadline.
  bool passed() const { return source_.stop_requested(); }

 private:
  const core::Clock& clock_;
  const std::chrono::steady_clock::time_point deadline_;
  std::stop_source source_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;  // guarded by mutex_
  core::NamedThread watcher_;
};

}  // namespace velquist_lib::native_ocr
