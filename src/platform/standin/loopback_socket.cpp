// Loopback connections over POSIX sockets, errno mapped to the Winsock codes
// the callers tell apart; the text stays the system's own.
#include "src/platform/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/errno_error.h"

namespace platform {

namespace {

int wsa_code_of(int error) {
  switch (error) {
    case EAGAIN:
      // A blocking socket's time-out reads as EAGAIN; Winsock says WSAETIMEDOUT.
      return wsa::timed_out;
    case ETIMEDOUT:
      return wsa::timed_out;
    case ECONNRESET:
      return wsa::connection_reset;
    case ECONNABORTED:
      return wsa::connection_aborted;
    case ECONNREFUSED:
      return wsa::connection_refused;
    case EPIPE:
    case ESHUTDOWN:
      return wsa::shut_down;
    default:
      return error;
  }
}

std::unexpected<core::OsError> socket_fail(int error) {
  core::OsError os = standin::errno_error(error);
  os.code = wsa_code_of(error);
  return std::unexpected(std::move(os));
}

std::unexpected<core::OsError> last_socket_fail() {
  return socket_fail(errno);
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

SocketResult<void> set_timeout(std::intptr_t socket, int option,
                               std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, option, &value, sizeof value) != 0)
    return last_socket_fail();
  return {};
}

}  // namespace

void LoopbackSocket::close() {
  if (native_ >= 0) ::close(static_cast<int>(std::exchange(native_, -1)));
}

SocketResult<LoopbackSocket> LoopbackSocket::connect(std::uint16_t port,
                                                     std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return last_socket_fail();
  LoopbackSocket socket(fd);
  const sockaddr_in address = loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return last_socket_fail();
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    if (ready < 0) return last_socket_fail();
    if (ready == 0) return socket_fail(ETIMEDOUT);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return last_socket_fail();
    if (error != 0) return socket_fail(error);
  }
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return last_socket_fail();
  return socket;
}

SocketResult<std::pair<LoopbackSocket, LoopbackSocket>> LoopbackSocket::connected_pair() {
  auto listener = LoopbackListener::listen();
  if (!listener) return std::unexpected(listener.error());
  auto client = connect(listener->port(), std::chrono::seconds(5));
  if (!client) return std::unexpected(client.error());
  for (int tries = 0; tries < 500; ++tries) {
    auto accepted = listener->try_accept();
    if (!accepted) return std::unexpected(accepted.error());
    if (*accepted) return std::pair{std::move(**accepted), std::move(*client)};
    ::usleep(10'000);
  }
  return socket_fail(ETIMEDOUT);
}

SocketResult<void> LoopbackSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(native_, SO_RCVTIMEO, timeout);
}

SocketResult<void> LoopbackSocket::set_send_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(native_, SO_SNDTIMEO, timeout);
}

SocketResult<std::size_t> LoopbackSocket::send(std::span<const std::byte> bytes) {
  const ssize_t sent = ::send(static_cast<int>(native_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (sent < 0) return last_socket_fail();
  return static_cast<std::size_t>(sent);
}

SocketResult<std::size_t> LoopbackSocket::receive(std::span<std::byte> buffer) {
  const ssize_t received = ::recv(static_cast<int>(native_), buffer.data(), buffer.size(), 0);
  if (received < 0) return last_socket_fail();
  return static_cast<std::size_t>(received);
}

bool LoopbackSocket::peer_is_loopback() const {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(static_cast<int>(native_), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
    return false;
  return peer.sin_family == AF_INET && (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

void LoopbackListener::close() {
  if (native_ >= 0) ::close(static_cast<int>(std::exchange(native_, -1)));
}

SocketResult<LoopbackListener> LoopbackListener::listen() {
  // A scripted Winsock failure of bind (e.g. WSAENOBUFS when the ports run out).
  if (auto fault = standin::current_desktop()->faults().take("bind")) {
    core::OsError os = standin::errno_error(fault->code == wsa::no_buffer_space ? ENOBUFS : EIO);
    os.code = static_cast<int>(fault->code);
    return std::unexpected(std::move(os));
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return last_socket_fail();
  LoopbackListener listener;
  listener.native_ = fd;
  const sockaddr_in address = loopback_address(0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return last_socket_fail();
  if (::listen(fd, 128) != 0) return last_socket_fail();
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return last_socket_fail();
  listener.port_ = ntohs(bound.sin_port);
  return listener;
}

SocketResult<std::optional<LoopbackSocket>> LoopbackListener::try_accept() {
  const int fd = ::accept4(static_cast<int>(native_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
      return std::optional<LoopbackSocket>{};
    return last_socket_fail();
  }
  return std::optional<LoopbackSocket>(LoopbackSocket(fd));
}

}  // namespace platform
