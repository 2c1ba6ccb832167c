#include "src/platform/message_loop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"

namespace platform {

namespace {

// What the loop thread's model queue reaches while the loop lives: a message
// or a sent call for one of its windows brings the loop round to pump them,
// as the thread's message queue does on Windows.
struct ModelPump {
  std::mutex mutex;
  std::function<void()> post;  // guarded by mutex; empty once the loop is gone
  std::atomic<bool> queued{false};
};

void pump_model_queue() {
  Message message;
  while (peek_message(message, null_hwnd, 0, 0, pm::remove)) {
    if (message.message == wm::quit) continue;  // the loop ends through quit(), not WM_QUIT
    translate_message(message);
    dispatch_message(message);
  }
}

}  // namespace

struct MessageLoop::Impl {
  std::thread::id loop_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex.
  std::deque<std::function<void()>> tasks;
  // Set once run() has ended: what is queued then, or later, is dropped unrun.
  bool ended = false;
  std::optional<int> exit_code;
  std::shared_ptr<standin::Desktop> desktop;
  ThreadId model_thread = 0;
  std::shared_ptr<ModelPump> pump = std::make_shared<ModelPump>();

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

MessageLoop::MessageLoop() : impl_(std::make_unique<Impl>()) {
  impl_->desktop = standin::current_desktop();
  impl_->model_thread = impl_->desktop->current_thread();
  impl_->pump->post = [this] {
    post([pump = impl_->pump] {
      pump->queued.store(false);
      pump_model_queue();
    });
  };
  impl_->desktop->set_thread_waker(impl_->model_thread, [pump = impl_->pump] {
    if (pump->queued.exchange(true)) return;
    std::lock_guard lock(pump->mutex);
    if (pump->post) pump->post();
  });
}

MessageLoop::~MessageLoop() {
  impl_->desktop->set_thread_waker(impl_->model_thread, {});
  {
    std::lock_guard lock(impl_->pump->mutex);
    impl_->pump->post = nullptr;
  }
  // Tasks still queued are destroyed outside the lock: their captures may post.
  std::deque<std::function<void()>> left;
  {
    std::lock_guard lock(impl_->mutex);
    left.swap(impl_->tasks);
  }
  left.clear();
}

void MessageLoop::post(std::function<void()> task) {
  std::function<void()> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) {
      dropped = std::move(task);
    } else {
      impl_->tasks.push_back(std::move(task));
    }
  }
  // A task the ended loop will never run goes now, outside the lock (its
  // captures may post), so whoever waits on it learns at once.
  if (dropped) return;
  impl_->wake.notify_one();
}

bool MessageLoop::is_loop_thread() const {
  return std::this_thread::get_id() == impl_->loop_thread;
}

int MessageLoop::run() {
  while (impl_->run_one(std::nullopt)) {
  }
  std::deque<std::function<void()>> left;
  int code = 0;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->ended = true;
    left.swap(impl_->tasks);
    code = impl_->exit_code.value_or(0);
  }
  left.clear();
  return code;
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
