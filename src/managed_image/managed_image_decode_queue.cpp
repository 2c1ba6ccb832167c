#include "src/managed_image/managed_image_decode_queue.h"

#include <utility>

namespace velquist_lib::commands::managed_image {

ManagedImageDecodeSlot& ManagedImageDecodeSlot::operator=(ManagedImageDecodeSlot&& other) noexcept {
  if (this != &other) {
    free();
    queue_ = other.queue_;
    other.queue_ = nullptr;
  }
  return *this;
}

void ManagedImageDecodeSlot::free() {
  if (queue_ == nullptr) return;
  ManagedImageDecodeQueue* queue = queue_;
  queue_ = nullptr;
  queue->give_back();
}

void ManagedImageDecodeQueue::acquire(Granted granted) {
  {
    std::lock_guard lock(mutex_);
    if (free_ == 0 || !waiters_.empty()) {
      waiters_.push_back(std::move(granted));
      return;
    }
    --free_;
  }
  granted(ManagedImageDecodeSlot(this));
}

void ManagedImageDecodeQueue::give_back() {
  Granted next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    // The slot passes straight to the oldest waiter.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next(ManagedImageDecodeSlot(this));
}

std::size_t ManagedImageDecodeQueue::free_slots() const {
  std::lock_guard lock(mutex_);
  return free_;
}

std::size_t ManagedImageDecodeQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace velquist_lib::commands::managed_image
