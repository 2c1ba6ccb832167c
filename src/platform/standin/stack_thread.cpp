#include "src/platform/stack_thread.h"

#include <pthread.h>

#include <cerrno>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/errno_error.h"

namespace platform {

struct StackThread::Handle {
  pthread_t thread{};
  bool joined = false;
};

namespace {

void* run_body(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

}  // namespace

StackThread::StackThread() = default;
StackThread::StackThread(StackThread&&) noexcept = default;

StackThread& StackThread::operator=(StackThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) pthread_detach(handle_->thread);
    handle_ = std::move(other.handle_);
  }
  return *this;
}

StackThread::~StackThread() {
  if (joinable()) pthread_detach(handle_->thread);
}

bool StackThread::joinable() const {
  return handle_ && !handle_->joined;
}

core::Result<void, core::OsError> StackThread::join() {
  if (!joinable()) return core::fail(standin::errno_error(EINVAL));
  if (const int error = pthread_join(handle_->thread, nullptr); error != 0) {
    return core::fail(standin::errno_error(error));
  }
  handle_->joined = true;
  return {};
}

core::Result<StackThread, core::OsError> spawn_stack_thread(std::size_t stack_bytes,
                                                            std::function<void()> body) {
  // A scripted "CreateThread" fault fails with its code as the errno.
  if (auto fault = standin::current_desktop()->faults().take("CreateThread"))
    return core::fail(standin::errno_error(static_cast<int>(fault->code)));
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0)
    return core::fail(standin::errno_error(error));
  if (const int error = pthread_attr_setstacksize(&attributes, stack_bytes); error != 0) {
    pthread_attr_destroy(&attributes);
    return core::fail(standin::errno_error(error));
  }
  auto handle = std::make_unique<StackThread::Handle>();
  auto* argument = new std::function<void()>(std::move(body));
  const int error = pthread_create(&handle->thread, &attributes, &run_body, argument);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete argument;
    return core::fail(standin::errno_error(error));
  }
  StackThread thread;
  thread.handle_ = std::move(handle);
  return thread;
}

}  // namespace platform
