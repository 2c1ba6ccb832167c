#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/core/result.h"

// The two threads of a WebView2 environment: the runtime's objects live on
// one single-threaded apartment with a message loop (the host thread, which
// also serves page requests), and the port's callbacks run on a plain queue
// thread, so a callback may wait on the host thread.
namespace platform::windows {

class TaskThread {
 public:
  // pump: the thread runs a COM apartment and a message loop (the host
  // thread); otherwise a plain queue.
  TaskThread(std::string name, bool pump);
  ~TaskThread();  // stop()
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // False once the thread has stopped (the task is dropped).
  bool post(std::function<void()> task);
  bool on_thread() const;
  // Drops tasks not yet started and ends the thread; from the thread itself
  // it returns at once and the thread ends after the running task.
  void stop();

  // Runs task on the thread and waits at most timeout for its answer; on the
  // thread itself it runs at once. The task must own what it touches: a
  // timed-out one still runs later.
  template <class T>
  core::Result<T> call(std::function<core::Result<T>()> task, std::chrono::milliseconds timeout,
                       const std::string& what) {
    if (on_thread()) return task();
    struct Slot {
      std::mutex mutex;
      std::condition_variable ready;
      std::optional<core::Result<T>> value;
    };
    auto slot = std::make_shared<Slot>();
    const bool posted = post([slot, task = std::move(task)] {
      auto value = task();
      std::lock_guard lock(slot->mutex);
      slot->value.emplace(std::move(value));
      slot->ready.notify_all();
    });
    if (!posted) return core::fail(what + ": the webview runtime has ended");
    std::unique_lock lock(slot->mutex);
    if (!slot->ready.wait_for(lock, timeout, [&] { return slot->value.has_value(); })) {
      return core::fail(what + ": no answer from the webview runtime within " +
                        std::to_string(timeout.count()) + " ms");
    }
    return std::move(*slot->value);
  }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::windows
