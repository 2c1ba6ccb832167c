#include "src/core/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace core {

struct WorkerPool::Loop {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* part = nullptr;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;
};

namespace {

// Claims and runs parts until none is left. The part is only reached for a
// claimed index below the count, which the loop's caller is still waiting
// for, so a late ticket never touches a loop that has returned.
void run_parts(WorkerPool::Loop& loop) noexcept {
  std::size_t ran = 0;
  for (std::size_t index; (index = loop.next.fetch_add(1)) < loop.count; ++ran) (*loop.part)(index);
  if (ran == 0) return;
  if (loop.done.fetch_add(ran) + ran == loop.count) {
    std::lock_guard lock(loop.mutex);
    loop.finished.notify_all();
  }
}

}  // namespace

WorkerPool::WorkerPool(std::string name, std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    auto started = spawn_named_thread(name, [this] { work(); });
    if (!started) break;
    threads_.push_back(std::move(*started));
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (NamedThread& thread : threads_) (void)thread.join();
}

void WorkerPool::work() {
  for (;;) {
    std::shared_ptr<Loop> loop;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tickets_.empty(); });
      if (tickets_.empty()) return;
      loop = std::move(tickets_.front());
      tickets_.pop_front();
    }
    run_parts(*loop);
  }
}

void WorkerPool::parallel_for(std::size_t count, const std::function<void(std::size_t)>& part) {
  if (count == 0) return;
  auto loop = std::make_shared<Loop>();
  loop->count = count;
  loop->part = &part;
  const std::size_t helpers = std::min(threads_.size(), count - 1);
  if (helpers > 0) {
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < helpers; ++i) tickets_.push_back(loop);
    }
    if (helpers == 1)
      wake_.notify_one();
    else
      wake_.notify_all();
  }
  run_parts(*loop);
  std::unique_lock lock(loop->mutex);
  loop->finished.wait(lock, [&] { return loop->done.load() == count; });
}

WorkerPool& compute_worker_pool() {
  // Never destroyed: its threads wait for work until the process ends.
  static WorkerPool* const pool = [] {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return new WorkerPool("vq-compute", std::clamp<std::size_t>(cores - 1, 1, 3));
  }();
  return *pool;
}

}  // namespace core
