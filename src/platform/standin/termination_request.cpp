#include "src/platform/termination_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace platform {
namespace {

// The handler may only write to the pipe; the watch thread does the rest.
std::atomic<int> request_pipe_write_end{-1};
std::atomic<int> requests_seen{0};

constexpr char stop_byte = 0;
constexpr char request_byte = 1;

void on_signal(int signal_number) {
  const int saved_errno = errno;
  if (requests_seen.fetch_add(1) >= 1) {
    // Asked again while the orderly exit runs: end now, as without a watch.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
  const int fd = request_pipe_write_end.load();
  if (fd >= 0) (void)!::write(fd, &request_byte, 1);
  errno = saved_errno;
}

constexpr int watched_signals[] = {SIGINT, SIGTERM};

}  // namespace

struct TerminationRequestWatch::Impl {
  int read_end = -1;
  int write_end = -1;
  struct sigaction previous[2] = {};
  std::thread watcher;
};

TerminationRequestWatch::TerminationRequestWatch(std::function<void()> on_request)
    : impl_(std::make_unique<Impl>()) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  impl_->read_end = ends[0];
  impl_->write_end = ends[1];
  requests_seen.store(0);
  request_pipe_write_end.store(impl_->write_end);
  impl_->watcher = std::thread([read_end = impl_->read_end, on_request = std::move(on_request)] {
    while (true) {
      char byte = stop_byte;
      const ssize_t got = ::read(read_end, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1 || byte == stop_byte) return;
      if (on_request) on_request();
    }
  });
  struct sigaction action {};
  action.sa_handler = &on_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(watched_signals[i], &action, &impl_->previous[i]);
}

TerminationRequestWatch::~TerminationRequestWatch() {
  if (impl_->write_end < 0) return;
  for (int i = 0; i < 2; ++i) ::sigaction(watched_signals[i], &impl_->previous[i], nullptr);
  request_pipe_write_end.store(-1);
  (void)!::write(impl_->write_end, &stop_byte, 1);
  if (impl_->watcher.joinable()) impl_->watcher.join();
  ::close(impl_->read_end);
  ::close(impl_->write_end);
}

}  // namespace platform
