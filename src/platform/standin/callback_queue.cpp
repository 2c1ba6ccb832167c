#include "src/platform/standin/callback_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "src/platform/environment.h"

namespace platform::standin {

struct CallbackQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex.
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::vector<std::thread> threads;
  std::vector<std::thread::id> thread_ids;  // written once, before the queue is shared
};

CallbackQueue::CallbackQueue(std::string thread_name, std::size_t threads)
    : state_(std::make_shared<State>()) {
  // Each thread keeps the state alive, so stop() from inside a task can detach it.
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    state_->threads.emplace_back([state = state_, name = thread_name] {
      set_current_thread_name(name);
      std::unique_lock lock(state->mutex);
      for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
        if (state->stopping) return;
        auto task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // captured references go before the lock is taken again
        lock.lock();
      }
    });
    state_->thread_ids.push_back(state_->threads.back().get_id());
  }
}

CallbackQueue::~CallbackQueue() {
  stop();
}

void CallbackQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

bool CallbackQueue::on_queue_thread() const {
  const auto& ids = state_->thread_ids;
  return std::find(ids.begin(), ids.end(), std::this_thread::get_id()) != ids.end();
}

void CallbackQueue::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->tasks);
  }
  state_->wake.notify_all();
  dropped.clear();
  const std::thread::id self = std::this_thread::get_id();
  for (std::thread& thread : state_->threads) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == self) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

}  // namespace platform::standin
