#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Named threads that run posted tasks, started in posting order. With one
// thread (the default) the tasks run one at a time; with more, as many run at
// once as there are threads.
namespace platform::standin {

class CallbackQueue {
 public:
  explicit CallbackQueue(std::string thread_name, std::size_t threads = 1);
  ~CallbackQueue();  // stop()
  CallbackQueue(const CallbackQueue&) = delete;
  CallbackQueue& operator=(const CallbackQueue&) = delete;

  // Dropped once the queue has stopped.
  void post(std::function<void()> task);

  // True on any of the queue's threads.
  bool on_queue_thread() const;

  // Drops tasks not yet started and ends the threads once their running tasks
  // return. From one of the queue's own threads it waits for the others and
  // returns; that thread ends after its running task.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::standin
