#include "src/extension_processes/wake_signal.h"

#include <algorithm>

namespace velquist_lib::extension_processes {

bool Waiter::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  if (deadline) {
    if (!woken_.wait_until(lock, *deadline, [this] { return fired_; })) return false;
  } else {
    woken_.wait(lock, [this] { return fired_; });
  }
  fired_ = false;
  return true;
}

void Waiter::wake() {
  {
    std::lock_guard lock(mutex_);
    fired_ = true;
  }
  woken_.notify_all();
}

void WakeSignal::listen(const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  std::erase_if(waiters_, [](const std::weak_ptr<Waiter>& entry) { return entry.expired(); });
  waiters_.push_back(waiter);
}

void WakeSignal::notify_all() {
  std::vector<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : waiters_) {
      if (auto waiter = entry.lock()) woken.push_back(std::move(waiter));
    }
    waiters_.clear();
  }
  for (auto& waiter : woken) waiter->wake();
}

}  // namespace velquist_lib::extension_processes
