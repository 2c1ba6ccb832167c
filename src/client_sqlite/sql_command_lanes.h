#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Where the renderer's SQL commands run: one lane per database, whose
// commands run one after another, on a few threads of its own. A database
// has one connection, so a command queued behind a long transaction waits in
// its lane, holding no thread; and since these are not the shared blocking
// pool's threads, SQL never stalls the key/value commands that pool serves.
namespace velquist_lib::client_sqlite {

class SqlCommandLanes {
 public:
  static constexpr std::size_t default_thread_count = 4;

  explicit SqlCommandLanes(std::size_t thread_count = default_thread_count);
  // Lets the running tasks finish; queued tasks are dropped unrun.
  ~SqlCommandLanes();
  SqlCommandLanes(const SqlCommandLanes&) = delete;
  SqlCommandLanes& operator=(const SqlCommandLanes&) = delete;

  // Runs task after the tasks queued before it on the same lane; tasks of
  // different lanes run side by side. An empty lane name runs the task
  // unordered (closing, which waits for whatever holds a connection).
  // Threads start on first use. Any thread; never blocks.
  void run(const std::string& lane, std::function<void()> task);

 private:
  struct Lane {
    std::deque<std::function<void()>> tasks;
    bool running = false;
  };
  void work();

  const std::size_t thread_count_;
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  // Guarded by mutex_.
  std::map<std::string, Lane> lanes_;
  std::deque<std::string> ready_;                 // lanes with a task and none running
  std::deque<std::function<void()>> unordered_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velquist_lib::client_sqlite
