#include "src/platform/termination_request.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// The console's control events, as the system numbers them.
constexpr DWORD ctrl_c_event = 0;
constexpr DWORD ctrl_break_event = 1;
constexpr DWORD ctrl_close_event = 2;

std::mutex handler_mutex;
// Guarded by handler_mutex.
std::function<void()>* installed_request = nullptr;
std::atomic<int> requests_seen{0};

// The system calls this on a thread of its own.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != ctrl_c_event && event != ctrl_break_event && event != ctrl_close_event) return FALSE;
  if (requests_seen.fetch_add(1) >= 1) return FALSE;  // asked again: the default ends the process
  std::lock_guard lock(handler_mutex);
  if (installed_request && *installed_request) (*installed_request)();
  return TRUE;
}

}  // namespace

struct TerminationRequestWatch::Impl {
  std::function<void()> on_request;
};

TerminationRequestWatch::TerminationRequestWatch(std::function<void()> on_request)
    : impl_(std::make_unique<Impl>()) {
  impl_->on_request = std::move(on_request);
  {
    std::lock_guard lock(handler_mutex);
    installed_request = &impl_->on_request;
  }
  requests_seen.store(0);
  SetConsoleCtrlHandler(&on_console_event, TRUE);
}

TerminationRequestWatch::~TerminationRequestWatch() {
  SetConsoleCtrlHandler(&on_console_event, FALSE);
  std::lock_guard lock(handler_mutex);
  installed_request = nullptr;
}

}  // namespace platform
