#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

namespace boost::asio {
class io_context;
}

namespace core {

// A scheduled timer; cancel() keeps it from firing if it has not yet.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<void> state) : state_(std::move(state)) {}
  void cancel();
  bool valid() const { return state_ != nullptr; }

 private:
  std::shared_ptr<void> state_;
};

// The asynchronous task runtime: a pool for asynchronous work (IPC command
// bodies, plugin tasks, timers) and a separate pool for blocking work (file
// and database operations). Every task runs inside the thread-panic boundary:
// an exception escaping a task is reported, never terminates the process.
// All methods are thread-safe.
class TaskRuntime {
 public:
  struct Options {
    std::size_t async_threads = 0;     // 0: one per core, at least 2
    std::size_t blocking_threads = 0;  // 0: 8
    std::string async_thread_name = "vq-async";
    std::string blocking_thread_name = "vq-blocking";
  };

  TaskRuntime();
  explicit TaskRuntime(Options options);
  ~TaskRuntime();  // shutdown()
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Work offered after shutdown() is dropped unrun.
  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  // Runs `task` on the asynchronous pool once `delay` has passed.
  TimerHandle run_after(std::chrono::milliseconds delay, std::function<void()> task);

  // The asynchronous pool's context, for sockets and timers of components
  // built on Boost.Asio. Its handlers run on the pool's threads.
  boost::asio::io_context& io_context();

  // Requested when shutdown() begins: long-running tasks watch it to end.
  std::stop_token stop_token() const;

  // Stops accepting work, drops queued tasks and timers, requests stop,
  // then joins the threads (running tasks finish). Queued tasks are never
  // run; they are destroyed with the runtime. Idempotent; a concurrent call
  // returns once the first has finished. Must not be called from a runtime
  // thread.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace core
