#include "src/platform/pipe_write.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "src/platform/standin/errno_error.h"

namespace platform {

namespace {

// How long one wait for room in the pipe lasts before the stop is looked at.
constexpr int room_wait_ms = 5;

}  // namespace

core::Status write_pipe_until_stopped(PipeEnd& pipe, std::string_view bytes, std::stop_token stop) {
  const int fd = static_cast<int>(pipe.native());
  // Without blocking, so a full pipe hands control back to look at the stop.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return core::fail("write pipe: " + standin::last_errno_error().text());
  // A reader that has gone raises SIGPIPE at the writing thread: hold it
  // blocked for the write and take a pending one back, so only EPIPE remains.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  core::Status outcome;
  while (!bytes.empty()) {
    if (stop.stop_requested()) {
      outcome = core::fail(std::string(pipe_write_stopped_text));
      break;
    }
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    const int code = errno;
    if (code == EINTR) continue;
    if (code == EAGAIN || code == EWOULDBLOCK) {
      pollfd room{fd, POLLOUT, 0};
      (void)::poll(&room, 1, stop.stop_possible() ? room_wait_ms : -1);
      continue;
    }
    if (code == EPIPE) {
      const timespec none{0, 0};
      (void)sigtimedwait(&pipe_signal, nullptr, &none);
    }
    outcome = core::fail("write pipe: " + standin::errno_error(code).text());
    break;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return outcome;
}

}  // namespace platform
