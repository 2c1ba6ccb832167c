#include "src/client_sqlite/fifo_mutex.h"

namespace velquist_lib::client_sqlite {

void FifoMutex::lock() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
}

void FifoMutex::unlock() {
  {
    std::lock_guard guard(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

std::uint64_t FifoMutex::contenders() const {
  std::lock_guard guard(mutex_);
  return next_ticket_ - serving_;
}

}  // namespace velquist_lib::client_sqlite
