#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Wake-all signals without memory, and a waiter that can listen to several
// at once: a waiter registers with each signal before it looks at what it
// waits for, so a signal raised after the look still wakes it.
namespace velquist_lib::extension_processes {

class Waiter {
 public:
  // Blocks until a registered signal fired since the last wait, or until the
  // deadline passed (then false).
  bool wait(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  void wake();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  // Guarded by mutex_.
  bool fired_ = false;
};

class WakeSignal {
 public:
  // Listens for the next signals; the registration lasts as long as the waiter.
  void listen(const std::shared_ptr<Waiter>& waiter);
  void notify_all();

 private:
  std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<std::weak_ptr<Waiter>> waiters_;
};

}  // namespace velquist_lib::extension_processes
