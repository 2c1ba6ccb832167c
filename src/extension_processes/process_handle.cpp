#include "src/extension_processes/process_handle.h"

namespace velquist_lib::extension_processes {

std::uint64_t TicketLock::take() {
  std::lock_guard lock(mutex_);
  return next_++;
}

bool TicketLock::is_turn(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  return serving_ == ticket;
}

void TicketLock::release(std::uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    if (serving_ == ticket)
      advance_locked();
    else
      abandoned_.insert(ticket);
  }
  turn.notify_all();
}

void TicketLock::advance_locked() {
  ++serving_;
  while (abandoned_.erase(serving_) > 0) ++serving_;
}

}  // namespace velquist_lib::extension_processes
