// The compute pool's loops on real threads: every part once, the caller
// helping, loops from several callers at once and a loop started inside a part.
#include "src/core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/core/thread.h"

namespace core {
namespace {

TEST(WorkerPoolTest, EveryPartRunsOnceWithAnyNumberOfWorkers) {
  for (std::size_t workers : {0u, 1u, 3u}) {
    WorkerPool pool("pool-test", workers);
    EXPECT_EQ(pool.workers(), workers);
    for (std::size_t count : {0u, 1u, 2u, 1000u}) {
      std::vector<std::atomic<int>> runs(count);
      pool.parallel_for(count, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(runs[i].load(), 1) << workers << " workers, part " << i << " of " << count;
    }
  }
}

TEST(WorkerPoolTest, PartsRunOnTheWorkersAndTheCaller) {
  WorkerPool pool("pool-test", 3);
  std::mutex mutex;
  std::set<std::string> names;
  std::atomic<int> waiting{0};
  // Four parts that each wait for the others: they can only finish when
  // the three workers and the caller run one each at the same time.
  pool.parallel_for(4, [&](std::size_t) {
    {
      std::lock_guard lock(mutex);
      names.insert(current_thread_name());
    }
    waiting.fetch_add(1);
    while (waiting.load() < 4) std::this_thread::yield();
  });
  EXPECT_EQ(names.size(), 2u) << "the workers' name and the caller's";
  EXPECT_TRUE(names.contains("pool-test"));
}

TEST(WorkerPoolTest, LoopsOfSeveralCallersAndLoopsInsideAPartAllFinish) {
  WorkerPool pool("pool-test", 2);
  std::atomic<std::size_t> total{0};
  std::vector<std::thread> callers;
  for (int caller = 0; caller < 4; ++caller)
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round)
        pool.parallel_for(8, [&](std::size_t) {
          pool.parallel_for(4, [&](std::size_t) { total.fetch_add(1); });
        });
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(total.load(), 4u * 50 * 8 * 4);
}

}  // namespace
}  // namespace core
