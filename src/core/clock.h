#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace core {

// Time source injected wherever behaviour depends on time, so tests advance
// time instead of sleeping. Implementations are thread-safe.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock milliseconds since the Unix epoch.
  virtual std::int64_t unix_ms() const = 0;
  // Monotonic time for durations and deadlines.
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
  // Blocks the calling thread until monotonic time reaches `deadline`.
  virtual void wait_until(std::chrono::steady_clock::time_point deadline) const = 0;
  // Blocks the calling thread for `duration` of this clock's time.
  void sleep_for(std::chrono::nanoseconds duration) const { wait_until(monotonic() + duration); }
};

class SystemClock final : public Clock {
 public:
  std::int64_t unix_ms() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
  void wait_until(std::chrono::steady_clock::time_point deadline) const override;
};

// The process-wide system clock.
const Clock& system_clock();

// A clock tests move by hand. A waiter wakes once advance() moves time to its
// deadline; code that waits on the test's own thread uses advance_on_wait.
class ManualClock final : public Clock {
 public:
  using WaitObserver = std::function<void(std::chrono::nanoseconds asked)>;

  explicit ManualClock(std::int64_t start_unix_ms = 1'700'000'000'000);
  std::int64_t unix_ms() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
  void wait_until(std::chrono::steady_clock::time_point deadline) const override;
  void advance(std::chrono::milliseconds by);
  void set_unix_ms(std::int64_t value);

  // From now on every wait moves the clock to its deadline itself instead of
  // blocking, then tells `observer` how long it asked for.
  void advance_on_wait(WaitObserver observer = {});
  // How many threads wait on this clock now; await_waiters blocks until at least `count` do.
  std::size_t waiters() const;
  void await_waiters(std::size_t count) const;

 private:
  // Moves both times; const because a wait moves the clock in advance_on_wait.
  void move_by(std::chrono::nanoseconds by) const;

  mutable std::atomic<std::int64_t> unix_ms_;
  mutable std::atomic<std::int64_t> monotonic_ns_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::size_t waiters_ = 0;
  bool advance_on_wait_ = false;
  WaitObserver wait_observer_;
};

}  // namespace core
