#pragma once

// The few socket calls the loopback test servers make, on POSIX sockets or on
// Winsock (the Windows build's suites, under Wine).
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace shell::test {

#if defined(_WIN32)
using SocketHandle = SOCKET;
inline const SocketHandle no_socket = INVALID_SOCKET;
#else
using SocketHandle = int;
inline constexpr SocketHandle no_socket = -1;
#endif

// A TCP socket bound to a free port on 127.0.0.1, listening or not; no_socket
// on failure.
inline SocketHandle bind_on_loopback(int& port, bool listening) {
#if defined(_WIN32)
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return no_socket;
#endif
  SocketHandle listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener == no_socket) return no_socket;
#if !defined(_WIN32)
  // Winsock's SO_REUSEADDR lets a second listener share the port; the POSIX one only skips
  // TIME_WAIT.
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (listening) ::listen(listener, 64);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// A listening TCP socket on 127.0.0.1 at a free port; no_socket on failure.
inline SocketHandle listen_on_loopback(int& port) {
  return bind_on_loopback(port, true);
}

// A port on 127.0.0.1 that refuses every connection while the socket is held:
// bound, not listening, so no other test can take it meanwhile (a port freed
// after a probe can be).
inline SocketHandle refusing_loopback_port(int& port) {
  return bind_on_loopback(port, false);
}

inline SocketHandle accept_connection(SocketHandle listener) {
  return ::accept(listener, nullptr, nullptr);
}

inline void set_receive_limit_seconds(SocketHandle socket, int seconds) {
#if defined(_WIN32)
  const DWORD limit_ms = static_cast<DWORD>(seconds) * 1000;
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit_ms),
               sizeof limit_ms);
#else
  timeval limit{seconds, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
#endif
}

inline void shut_down_both(SocketHandle socket) {
#if defined(_WIN32)
  ::shutdown(socket, SD_BOTH);
#else
  ::shutdown(socket, SHUT_RDWR);
#endif
}

inline void close_socket(SocketHandle socket) {
#if defined(_WIN32)
  ::closesocket(socket);
#else
  ::close(socket);
#endif
}

// The bytes sent, or <= 0 when the connection is gone.
inline std::ptrdiff_t send_some(SocketHandle socket, const char* data, std::size_t size) {
#if defined(_WIN32)
  return ::send(socket, data, static_cast<int>(size), 0);
#else
  return ::send(socket, data, size, MSG_NOSIGNAL);
#endif
}

inline std::ptrdiff_t receive_some(SocketHandle socket, char* data, std::size_t size) {
#if defined(_WIN32)
  return ::recv(socket, data, static_cast<int>(size), 0);
#else
  return ::recv(socket, data, size, 0);
#endif
}

// The last failed receive ended at the limit set_receive_limit_seconds gave, not by the peer.
inline bool receive_timed_out() {
#if defined(_WIN32)
  return ::WSAGetLastError() == WSAETIMEDOUT;
#else
  return errno == EAGAIN || errno == EWOULDBLOCK;
#endif
}

}  // namespace shell::test
