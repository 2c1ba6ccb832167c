#include "src/platform/standin/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform::standin {

bool send_all(int fd, std::string_view text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool peer_is_own_user(int fd) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == ::geteuid();
}

int bind_for_own_user(int listener, const sockaddr_un& address) {
  // The socket's own mode becomes its file's at the bind.
  if (::fchmod(listener, 0600) != 0) return -1;
  return ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

}  // namespace platform::standin
