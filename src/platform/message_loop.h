#pragma once

#include <chrono>
#include <functional>
#include <memory>

// The main thread's message loop: the thread that creates it runs it, and any
// thread may queue work onto it. Windows: the thread's message queue with a
// message-only window receiving the queued work (so work keeps flowing inside
// modal loops); the stand-in: a task queue on the creating thread.
namespace platform {

class MessageLoop {
 public:
  // The loop of the calling thread, which becomes the loop thread.
  MessageLoop();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Queues task to run on the loop thread, after the tasks queued before it.
  // Any thread; never blocks on the loop thread. Tasks still queued when
  // run() ends are dropped (destroyed unrun) then, and so is a task queued
  // after it, at once: whoever waits on one learns it will not run.
  void post(std::function<void()> task);

  bool is_loop_thread() const;

  // Runs queued work and the system's messages until quit(); returns its code.
  // Loop thread only.
  int run();

  // Ends run() with exit_code once the task that is running returns. Any
  // thread. The first code wins.
  void quit(int exit_code);

  // Runs queued work until done() holds or limit has passed; returns done().
  // Loop thread only; for loops driven step by step (tests, start-up).
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
