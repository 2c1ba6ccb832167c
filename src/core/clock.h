#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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
};

class SystemClock final : public Clock {
 public:
  std::int64_t unix_ms() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
};

// The process-wide system clock.
const Clock& system_clock();

// A clock tests move by hand.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start_unix_ms = 1'700'000'000'000);
  std::int64_t unix_ms() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
  void advance(std::chrono::milliseconds by);
  void set_unix_ms(std::int64_t value);

 private:
  std::atomic<std::int64_t> unix_ms_;
  std::atomic<std::int64_t> monotonic_ns_{0};
};

}  // namespace core
