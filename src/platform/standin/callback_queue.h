#pragma once

#include <functional>
#include <memory>
#include <string>

// One named thread that runs posted tasks one at a time, in posting order.
namespace platform::standin {

class CallbackQueue {
 public:
  explicit CallbackQueue(std::string thread_name);
  ~CallbackQueue();  // stop()
  CallbackQueue(const CallbackQueue&) = delete;
  CallbackQueue& operator=(const CallbackQueue&) = delete;

  // Dropped once the queue has stopped.
  void post(std::function<void()> task);

  bool on_queue_thread() const;

  // Drops tasks not yet started and ends the thread. From the queue's own
  // thread it returns at once and the thread ends after the running task.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::standin
