#include "src/site_icon_cache/one_shot_signal.h"

#include <utility>

namespace velquist_lib::site_icon_cache {

void OneShotSignal::fire() {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(mutex_);
    if (fired_) return;
    fired_ = true;
    listeners.swap(listeners_);
  }
  for (auto& listener : listeners) listener();
}

void OneShotSignal::on_fire(std::function<void()> listener) {
  {
    std::lock_guard lock(mutex_);
    if (!fired_) {
      listeners_.push_back(std::move(listener));
      return;
    }
  }
  listener();
}

bool OneShotSignal::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

}  // namespace velquist_lib::site_icon_cache
