#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A signal without a value that fires once; a listener added after it fired
// runs at once. Thread-safe; listeners run on the thread that fires it.
namespace velquist_lib::site_icon_cache {

class OneShotSignal {
 public:
  void fire();
  // Runs `listener` when the signal fires, or now when it has.
  void on_fire(std::function<void()> listener);
  bool fired() const;

 private:
  mutable std::mutex mutex_;
  bool fired_ = false;                            // guarded by mutex_
  std::vector<std::function<void()>> listeners_;  // guarded by mutex_
};

}  // namespace velquist_lib::site_icon_cache
