#include "src/client_sqlite/sql_command_lanes.h"

#include "src/core/panic.h"
#include "src/core/thread.h"

namespace velquist_lib::client_sqlite {

SqlCommandLanes::SqlCommandLanes(std::size_t thread_count)
    : thread_count_(thread_count == 0 ? 1 : thread_count) {}

SqlCommandLanes::~SqlCommandLanes() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  ready_changed_.notify_all();
  for (auto& thread : threads) thread.join();
}

void SqlCommandLanes::run(const std::string& lane, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (threads_.empty()) {
      for (std::size_t i = 0; i < thread_count_; ++i) threads_.emplace_back([this] { work(); });
    }
    if (lane.empty()) {
      unordered_.push_back(std::move(task));
    } else {
      Lane& queued = lanes_[lane];
      queued.tasks.push_back(std::move(task));
      if (!queued.running && queued.tasks.size() == 1) ready_.push_back(lane);
    }
  }
  ready_changed_.notify_one();
}

void SqlCommandLanes::work() {
  core::name_current_thread("vq-sqlite");
  std::unique_lock lock(mutex_);
  while (true) {
    ready_changed_.wait(lock, [&] { return stopping_ || !ready_.empty() || !unordered_.empty(); });
    if (stopping_) return;
    std::function<void()> task;
    std::string lane;
    if (!unordered_.empty()) {
      task = std::move(unordered_.front());
      unordered_.pop_front();
    } else {
      lane = std::move(ready_.front());
      ready_.pop_front();
      Lane& running = lanes_[lane];
      task = std::move(running.tasks.front());
      running.tasks.pop_front();
      running.running = true;
    }
    lock.unlock();
    (void)core::run_in_panic_boundary("vq-sqlite", [&] { task(); });
    task = nullptr;
    lock.lock();
    if (!lane.empty()) {
      Lane& finished = lanes_[lane];
      finished.running = false;
      if (finished.tasks.empty()) {
        lanes_.erase(lane);
      } else {
        ready_.push_back(lane);
        ready_changed_.notify_one();
      }
    }
  }
}

}  // namespace velquist_lib::client_sqlite
