#include "src/platform/standin/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "src/core/ascii.h"
#include "src/platform/environment.h"
#include "src/platform/standin/local_socket.h"
#include "src/platform/standin/websocket_frames.h"

namespace platform::standin {

namespace {

constexpr std::size_t max_head_bytes = 16 * 1024;
constexpr std::size_t request_read_chunk_bytes = 64 * 1024;

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 101:
      return "Switching Protocols";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    default:
      return "Status";
  }
}

bool send_response(int fd, const LoopbackHttpResponse& response, bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(reason_phrase(response.status)) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (response.body.size() < 64 * 1024) {
    head += response.body;
    return send_all(fd, head);
  }
  return send_all(fd, head) && send_all(fd, response.body);
}

using SteadyClock = std::chrono::steady_clock;

// Waits for bytes until the deadline and appends what came; false on a
// closed or failed connection, or at the deadline.
bool fill_before(int fd, std::string& pending, SteadyClock::time_point deadline) {
  char buffer[request_read_chunk_bytes];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready =
        ::poll(&waiting, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
}

// Reads the rest of a body of `length` bytes straight into `body`, which
// holds its start: no copy through a buffer of our own, and no wait for the
// socket while it has bytes. A large body may take long; only a stall ends it.
bool read_rest_into(int fd, std::string& body, std::size_t length,
                    std::chrono::milliseconds idle_timeout) {
  std::size_t got = body.size();
  body.resize(length);
  while (got < length) {
    const ssize_t read = ::recv(fd, body.data() + got, length - got, MSG_DONTWAIT);
    if (read > 0) {
      got += static_cast<std::size_t>(read);
      continue;
    }
    if (read < 0 && errno == EINTR) continue;
    if (read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    pollfd waiting{fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(idle_timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
  }
  return true;
}

// Reads one request from fd, with `pending` holding bytes already read past
// the previous one. Empty on a closed connection, a time-out or a request it
// cannot read; `refused` when the gate turned its target away.
struct ReadOutcome {
  std::optional<LoopbackHttpRequest> request;
  bool too_large = false;
  bool refused = false;
};

ReadOutcome read_request(int fd, std::string& pending, const LoopbackHttpLimits& limits,
                         const std::function<void()>& on_admitted) {
  // The whole head within the idle time: a client dribbling a byte at a time
  // holds the connection no longer than one that sends nothing.
  const auto head_deadline = SteadyClock::now() + limits.idle_timeout;
  std::size_t line_end;
  while ((line_end = pending.find("\r\n")) == std::string::npos) {
    if (pending.size() > max_head_bytes || !fill_before(fd, pending, head_deadline)) return {};
  }
  LoopbackHttpRequest request;
  std::string_view line(pending.data(), line_end);
  const auto first_space = line.find(' ');
  const auto second_space = line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) return {};
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, second_space - first_space - 1));
  if (limits.gate && !limits.gate(request.target)) return ReadOutcome{std::nullopt, false, true};
  on_admitted();
  std::size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (pending.size() > max_head_bytes || !fill_before(fd, pending, head_deadline)) return {};
  }
  std::string_view head(pending.data(), head_end);
  std::size_t content_length = 0;
  for (std::size_t at = line_end; at != std::string_view::npos && at < head.size();) {
    const std::size_t begin = at + 2;
    const std::size_t end = head.find("\r\n", begin);
    std::string_view field =
        head.substr(begin, end == std::string_view::npos ? head.npos : end - begin);
    at = end;
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = core::ascii_lowercase(field.substr(0, colon));
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (name == "transfer-encoding") return {};  // no chunked bodies on this road
    if (name == "content-length") {
      const auto [end_of, error] =
          std::from_chars(value.data(), value.data() + value.size(), content_length);
      if (error != std::errc() || end_of != value.data() + value.size()) return {};
    }
    request.headers.emplace_back(std::move(name), std::string(value));
  }
  if (content_length > limits.max_body_bytes) return ReadOutcome{std::nullopt, true, false};
  pending.erase(0, head_end + 4);
  if (pending.size() < content_length &&
      !read_rest_into(fd, pending, content_length, limits.idle_timeout)) {
    return {};
  }
  if (pending.size() == content_length) {
    request.body = std::move(pending);
    pending.clear();
  } else {
    request.body = pending.substr(0, content_length);
    pending.erase(0, content_length);
  }
  return ReadOutcome{std::move(request), false, false};
}

bool is_socket_handshake(const LoopbackHttpRequest& request) {
  if (request.method != "GET") return false;
  if (core::ascii_lowercase(request.header("upgrade")) != "websocket") return false;
  return core::ascii_lowercase(request.header("connection")).find("upgrade") != std::string::npos &&
         request.header("sec-websocket-version") == "13" &&
         !request.header("sec-websocket-key").empty();
}

enum class SocketFill : std::uint8_t { got, ended };

// Appends the bytes that come within wait (for ever when negative), up to
// wanted bytes in all when that is more than a read's worth, straight into
// pending.
SocketFill fill_socket(int fd, std::string& pending, std::chrono::milliseconds wait,
                       std::size_t wanted) {
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(wait.count() < 0 ? -1 : wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return SocketFill::ended;
    const std::size_t had = pending.size();
    const std::size_t room = std::max(request_read_chunk_bytes, wanted > had ? wanted - had : 0);
    if (pending.capacity() < had + room) pending.reserve(std::max(had + room, had * 2));
    pending.resize(had + room);
    const ssize_t got = ::recv(fd, pending.data() + had, room, 0);
    pending.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return SocketFill::ended;
    return SocketFill::got;
  }
}

// Messages handled at once on one socket; past it the next waits its turn.
constexpr std::size_t max_socket_messages_at_once = 16;

// Serves a WebSocket the handshake let in until it closes or breaks.
void serve_socket(int fd, std::string pending, const LoopbackHttpRequest& handshake,
                  const LoopbackSocketRoad& road, std::size_t max_message_bytes,
                  std::chrono::milliseconds idle_timeout) {
  std::mutex write_mutex;
  const auto send_frame = [&](std::uint8_t opcode, std::string_view payload) {
    const std::string frame = websocket_frame(opcode, payload);
    std::lock_guard lock(write_mutex);
    return send_all(fd, frame);
  };
  struct Handling {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Handling> handling;
  const auto join_done = [&handling](bool all) {
    for (auto it = handling.begin(); it != handling.end();) {
      if (all || it->done.load()) {
        it->thread.join();
        it = handling.erase(it);
      } else {
        ++it;
      }
    }
  };
  std::string message;
  bool in_message = false;
  for (bool open = true; open;) {
    WebSocketFrame frame;
    WebSocketFrameRead read;
    std::size_t wanted = 0;
    while ((read = take_websocket_frame(pending, max_message_bytes, frame, wanted)) ==
           WebSocketFrameRead::incomplete) {
      // Between messages a socket waits as long as it is open; a frame once
      // begun must not stall.
      const bool begun = !pending.empty() || in_message;
      const SocketFill fill =
          fill_socket(fd, pending, begun ? idle_timeout : std::chrono::milliseconds(-1), wanted);
      if (fill != SocketFill::got) {
        read = WebSocketFrameRead::invalid;
        break;
      }
    }
    if (read == WebSocketFrameRead::invalid) break;
    switch (frame.opcode) {
      case websocket_ping:
        open = send_frame(websocket_pong, frame.payload);
        continue;
      case websocket_pong:
        continue;
      case websocket_close:
        (void)send_frame(websocket_close, frame.payload.substr(0, 2));
        open = false;
        continue;
      case websocket_text:
      case websocket_binary:
        if (in_message) open = false;
        message = std::move(frame.payload);
        in_message = true;
        break;
      case websocket_continuation:
        if (!in_message || message.size() + frame.payload.size() > max_message_bytes) open = false;
        message += frame.payload;
        break;
      default:
        open = false;
    }
    if (!open || !frame.fin) continue;
    in_message = false;
    join_done(false);
    auto handle = [&road, &handshake, &send_frame](std::string whole) {
      if (auto reply = road.handler(handshake, std::move(whole)))
        (void)send_frame(websocket_binary, *reply);
    };
    if (handling.size() >= max_socket_messages_at_once) {
      handle(std::move(message));
      continue;
    }
    Handling& each = handling.emplace_back();
    try {
      each.thread = std::thread([&each, handle, whole = std::move(message)]() mutable {
        handle(std::move(whole));
        each.done.store(true);
      });
    } catch (const std::system_error&) {
      handling.pop_back();
      open = false;
    }
    message.clear();
  }
  ::shutdown(fd, SHUT_RDWR);
  join_done(true);
}

// How long a failed accept waits before the next try: it doubles while the
// failures go on, so a shortage of descriptors is not spun on.
constexpr std::chrono::milliseconds first_accept_retry{10};
constexpr std::chrono::milliseconds longest_accept_retry{1'000};

}  // namespace

std::string LoopbackHttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

struct LoopbackHttpServer::State {
  std::string thread_name;
  LoopbackHttpLimits limits;
  LoopbackHttpHandler handler;
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::thread acceptor;

  // Where a connection is, for choosing one to let go when the cap is met.
  enum class Phase : std::uint8_t { unvouched, idle, busy, leaving };
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<Phase> phase{Phase::unvouched};
    std::atomic<bool> done{false};
  };
  std::mutex mutex;
  std::condition_variable stopping;
  // Guarded by mutex.
  std::list<Connection> connections;
  bool stopped = false;

  void serve(Connection& connection) {
    set_current_thread_name(thread_name);
    std::string pending;
    const auto admitted = [&connection] {
      Phase waiting = connection.phase.load();
      while (waiting != Phase::leaving &&
             !connection.phase.compare_exchange_weak(waiting, Phase::busy)) {
      }
    };
    for (;;) {
      ReadOutcome outcome = read_request(connection.fd, pending, limits, admitted);
      if (outcome.refused) {
        (void)send_response(connection.fd, LoopbackHttpResponse{403, {}, {}}, false);
        break;
      }
      if (outcome.too_large) {
        (void)send_response(connection.fd, LoopbackHttpResponse{413, {}, {}}, false);
        break;
      }
      if (!outcome.request) break;
      if (limits.sockets && is_socket_handshake(*outcome.request)) {
        if (!limits.sockets->accepts(*outcome.request)) {
          (void)send_response(connection.fd, LoopbackHttpResponse{403, {}, {}}, false);
          break;
        }
        const std::string head =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            websocket_accept_key(outcome.request->header("sec-websocket-key")) + "\r\n\r\n";
        if (send_all(connection.fd, head)) {
          serve_socket(connection.fd, std::move(pending), *outcome.request, *limits.sockets,
                       limits.max_body_bytes, limits.idle_timeout);
        }
        break;
      }
      const bool keep_alive =
          core::ascii_lowercase(outcome.request->header("connection")) != "close";
      LoopbackHttpResponse response = handler(std::move(*outcome.request));
      if (!send_response(connection.fd, response, keep_alive) || !keep_alive) break;
      Phase busy = Phase::busy;
      connection.phase.compare_exchange_strong(busy, Phase::idle);
    }
    ::shutdown(connection.fd, SHUT_RDWR);
    connection.done.store(true);
  }

  // Joins the connections that ended. Under mutex.
  void reap_ended() {
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->done.load()) {
        it->thread.join();
        ::close(it->fd);
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }

  // At the cap, the oldest connection that never passed the gate goes, then
  // the oldest waiting between requests; false when every one is busy.
  // Under mutex.
  bool make_room() {
    std::size_t live = 0;
    for (const auto& connection : connections)
      if (connection.phase.load() != Phase::leaving) ++live;
    if (live < limits.max_connections) return true;
    for (const Phase wanted : {Phase::unvouched, Phase::idle}) {
      for (auto& connection : connections) {
        Phase phase = wanted;
        if (connection.phase.compare_exchange_strong(phase, Phase::leaving)) {
          ::shutdown(connection.fd, SHUT_RDWR);
          return true;
        }
      }
    }
    return false;
  }

  void accept_loop() {
    set_current_thread_name(thread_name);
    auto retry = first_accept_retry;
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        std::unique_lock lock(mutex);
        if (stopped) return;
        // Out of descriptors or memory: ended connections give theirs back,
        // and the listener is tried again after a pause.
        reap_ended();
        if (stopping.wait_for(lock, retry, [this] { return stopped; })) return;
        retry = std::min(retry * 2, longest_accept_retry);
        continue;
      }
      retry = first_accept_retry;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mutex);
      if (stopped) {
        ::close(fd);
        return;
      }
      reap_ended();
      if (!make_room()) {
        ::close(fd);
        continue;
      }
      Connection& connection = connections.emplace_back();
      connection.fd = fd;
      try {
        connection.thread = std::thread([this, &connection] { serve(connection); });
      } catch (const std::system_error&) {
        // No thread to be had: the connection goes unanswered.
        ::close(fd);
        connections.pop_back();
      }
    }
  }
};

LoopbackHttpServer::LoopbackHttpServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

core::Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::start(
    std::string thread_name, LoopbackHttpLimits limits, LoopbackHttpHandler handler) {
  auto state = std::make_shared<State>();
  state->thread_name = std::move(thread_name);
  state->limits = std::move(limits);
  state->handler = std::move(handler);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::fail(std::string("loopback server socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int saved = errno;
    ::close(fd);
    return core::fail(std::string("loopback server listener: ") + std::strerror(saved));
  }
  state->listen_fd = fd;
  state->port = ntohs(address.sin_port);
  state->acceptor = std::thread([raw = state.get()] { raw->accept_loop(); });
  return std::unique_ptr<LoopbackHttpServer>(new LoopbackHttpServer(std::move(state)));
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
}

std::uint16_t LoopbackHttpServer::port() const {
  return state_->port;
}

void LoopbackHttpServer::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
    state_->stopping.notify_all();
    ::shutdown(state_->listen_fd, SHUT_RDWR);
    for (auto& connection : state_->connections) ::shutdown(connection.fd, SHUT_RDWR);
  }
  if (state_->acceptor.joinable()) state_->acceptor.join();
  ::close(state_->listen_fd);
  std::lock_guard lock(state_->mutex);
  for (auto& connection : state_->connections) {
    if (connection.thread.joinable()) connection.thread.join();
    ::close(connection.fd);
  }
  state_->connections.clear();
}

}  // namespace platform::standin
