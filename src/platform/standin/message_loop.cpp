#include "src/platform/message_loop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

struct MessageLoop::Impl {
  std::thread::id loop_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex.
  std::deque<std::function<void()>> tasks;
  std::optional<int> exit_code;

  // Runs one task if there is one before the deadline; false when timed out or quit.
  bool run_one(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex);
      auto ready = [&] { return !tasks.empty() || exit_code.has_value(); };
      if (deadline) {
        if (!wake.wait_until(lock, *deadline, ready)) return false;
      } else {
        wake.wait(lock, ready);
      }
      if (exit_code) return false;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    if (task) task();
    return true;
  }
};

MessageLoop::MessageLoop() : impl_(std::make_unique<Impl>()) {}

MessageLoop::~MessageLoop() {
  // Tasks still queued are destroyed outside the lock: their captures may post.
  std::deque<std::function<void()>> left;
  {
    std::lock_guard lock(impl_->mutex);
    left.swap(impl_->tasks);
  }
  left.clear();
}

void MessageLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.push_back(std::move(task));
  }
  impl_->wake.notify_one();
}

bool MessageLoop::is_loop_thread() const { return std::this_thread::get_id() == impl_->loop_thread; }

int MessageLoop::run() {
  while (impl_->run_one(std::nullopt)) {
  }
  std::lock_guard lock(impl_->mutex);
  return impl_->exit_code.value_or(0);
}

void MessageLoop::quit(int exit_code) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->exit_code) impl_->exit_code = exit_code;
  }
  impl_->wake.notify_all();
}

bool MessageLoop::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (!impl_->run_one(deadline)) return done();
  }
  return true;
}

}  // namespace platform
