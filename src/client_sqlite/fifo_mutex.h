#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velquist_lib::client_sqlite {

// A mutex that serves its waiters strictly in arrival order (a ticket lock).
// The client SQLite commands block their own worker thread while they wait;
// they run on the blocking pool or the main thread, never on an
// asynchronous worker. Thread-safe.
class FifoMutex {
 public:
  void lock();
  void unlock();

  // Waiting or holding callers (for tests that need to see a waiter queued).
  std::uint64_t contenders() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  // Guarded by mutex_.
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace velquist_lib::client_sqlite
