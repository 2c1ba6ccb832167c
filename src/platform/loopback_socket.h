#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "src/core/os_error.h"
#include "src/core/result.h"

// IPv4 TCP connections on the loopback interface between two processes of
// the program: a listener bound to 127.0.0.1 on a port the system picks, and
// blocking connected sockets with receive and send time-outs. Errors carry
// the Winsock code (the stand-in maps errno to it) and the system's text.
// Windows: Winsock; the stand-in: POSIX sockets.
namespace platform {

namespace wsa {
inline constexpr int would_block = 10035;         // WSAEWOULDBLOCK
inline constexpr int connection_aborted = 10053;  // WSAECONNABORTED
inline constexpr int connection_reset = 10054;    // WSAECONNRESET
inline constexpr int no_buffer_space = 10055;     // WSAENOBUFS
inline constexpr int shut_down = 10058;           // WSAESHUTDOWN
inline constexpr int timed_out = 10060;           // WSAETIMEDOUT
inline constexpr int connection_refused = 10061;  // WSAECONNREFUSED
}  // namespace wsa

template <class T>
using SocketResult = core::Result<T, core::OsError>;

class LoopbackSocket {
 public:
  // Connects to 127.0.0.1:port, giving up after `timeout`.
  static SocketResult<LoopbackSocket> connect(std::uint16_t port,
                                              std::chrono::milliseconds timeout);
  // Two connected sockets of one connection, for tests.
  static SocketResult<std::pair<LoopbackSocket, LoopbackSocket>> connected_pair();

  LoopbackSocket() = default;
  explicit LoopbackSocket(std::intptr_t native) : native_(native) {}
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket();

  explicit operator bool() const { return native_ >= 0; }

  // SO_RCVTIMEO / SO_SNDTIMEO; zero waits without a limit.
  SocketResult<void> set_receive_timeout(std::chrono::milliseconds timeout);
  SocketResult<void> set_send_timeout(std::chrono::milliseconds timeout);
  // send(flags 0): how many bytes the system took, 0 included.
  SocketResult<std::size_t> send(std::span<const std::byte> bytes);
  // recv(flags 0): 0 when the peer closed its side.
  SocketResult<std::size_t> receive(std::span<std::byte> buffer);
  // Whether the peer's address is on the loopback network (127.0.0.0/8).
  bool peer_is_loopback() const;
  void close();

 private:
  std::intptr_t native_ = -1;
};

class LoopbackListener {
 public:
  // Bound to 127.0.0.1 port 0 and listening with a backlog of 128; accepts
  // without blocking.
  static SocketResult<LoopbackListener> listen();

  LoopbackListener() = default;
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }
  // A waiting connection as a blocking socket, or none when nobody waits.
  SocketResult<std::optional<LoopbackSocket>> try_accept();

 private:
  void close();

  std::intptr_t native_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace platform
