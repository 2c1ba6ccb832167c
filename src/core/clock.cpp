#include "src/core/clock.h"

namespace core {

std::int64_t SystemClock::unix_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::chrono::steady_clock::time_point SystemClock::monotonic() const {
  return std::chrono::steady_clock::now();
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

ManualClock::ManualClock(std::int64_t start_unix_ms) : unix_ms_(start_unix_ms) {}

std::int64_t ManualClock::unix_ms() const { return unix_ms_.load(std::memory_order_acquire); }

std::chrono::steady_clock::time_point ManualClock::monotonic() const {
  // Starts at the steady clock's epoch; only differences between readings mean anything.
  return std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(monotonic_ns_.load(std::memory_order_acquire)));
}

void ManualClock::advance(std::chrono::milliseconds by) {
  // Wall and monotonic time move together; monotonic time never goes back.
  unix_ms_.fetch_add(by.count(), std::memory_order_acq_rel);
  if (by.count() > 0) {
    monotonic_ns_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(by).count(),
                            std::memory_order_acq_rel);
  }
}

void ManualClock::set_unix_ms(std::int64_t value) { unix_ms_.store(value, std::memory_order_release); }

}  // namespace core
