#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/thread.h"

// A fixed set of named threads that share out the parts of parallel loops:
// short CPU work (an image's scores) that one call splits into many parts.
// The calling thread runs parts too and returns once every part has run, so
// a loop finishes even when every worker is busy with other callers' loops
// (or the loop is started from inside a part).
namespace core {

class WorkerPool {
 public:
  // Starts up to `threads` workers named `name`; a thread the system cannot
  // make leaves the pool smaller (with none, the caller runs every part).
  WorkerPool(std::string name, std::size_t threads);
  ~WorkerPool();  // ends and joins the workers; no loop may still be running
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs part(i) once for every i in [0, count), on the workers and the
  // calling thread, and returns when all have run. A part must not throw
  // (one that does ends the process with the panic record). Thread-safe;
  // blocks the caller for the loop's length.
  void parallel_for(std::size_t count, const std::function<void(std::size_t)>& part);

  std::size_t workers() const { return threads_.size(); }

  struct Loop;

 private:
  void work();

  std::vector<NamedThread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_: one ticket per worker asked to help a loop.
  std::deque<std::shared_ptr<Loop>> tickets_;
  bool stopping_ = false;  // guarded by mutex_
};

// The process's pool for such work: one worker fewer than the cores (the
// caller is the last), at least one and at most three, started at first use
// and kept for the life of the process.
WorkerPool& compute_worker_pool();

}  // namespace core
