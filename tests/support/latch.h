#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

// std::latch's interface on a mutex and condition variable. The Windows cross
// compiler's std::latch (and every std::atomic wait under it) checks the value
// outside the lock its notifier never takes, so a count-down landing in that
// gap is lost and the waiter sleeps for good; tests that run on both builds
// use this one instead.
namespace test_support {

class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down(std::ptrdiff_t by = 1) {
    std::lock_guard lock(mutex_);
    count_ -= by;
    if (count_ <= 0) reached_.notify_all();
  }
  bool try_wait() const {
    std::lock_guard lock(mutex_);
    return count_ <= 0;
  }
  void wait() const {
    std::unique_lock lock(mutex_);
    reached_.wait(lock, [this] { return count_ <= 0; });
  }
  void arrive_and_wait(std::ptrdiff_t by = 1) {
    count_down(by);
    wait();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable reached_;
  std::ptrdiff_t count_;  // guarded by mutex_
};

}  // namespace test_support
