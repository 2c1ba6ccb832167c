#include "src/platform/standin/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "src/core/ascii.h"
#include "src/platform/environment.h"
#include "src/platform/standin/local_socket.h"

namespace platform::standin {

namespace {

constexpr std::size_t max_head_bytes = 16 * 1024;
constexpr std::size_t request_read_chunk_bytes = 64 * 1024;

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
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

// Reads one request from fd, with `pending` holding bytes already read past
// the previous one. Empty on a closed connection or a request it cannot read.
struct ReadOutcome {
  std::optional<LoopbackHttpRequest> request;
  bool too_large = false;
};

ReadOutcome read_request(int fd, std::string& pending, std::size_t max_body_bytes) {
  const auto fill = [&]() {
    char buffer[request_read_chunk_bytes];
    for (;;) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
  };
  std::size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (pending.size() > max_head_bytes || !fill()) return {};
  }
  LoopbackHttpRequest request;
  std::string_view head(pending.data(), head_end);
  const auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const auto first_space = line.find(' ');
  const auto second_space = line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) return {};
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, second_space - first_space - 1));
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
  if (content_length > max_body_bytes) return ReadOutcome{std::nullopt, true};
  pending.erase(0, head_end + 4);
  if (pending.size() < content_length) pending.reserve(content_length);
  while (pending.size() < content_length) {
    if (!fill()) return {};
  }
  if (pending.size() == content_length) {
    request.body = std::move(pending);
    pending.clear();
  } else {
    request.body = pending.substr(0, content_length);
    pending.erase(0, content_length);
  }
  return ReadOutcome{std::move(request), false};
}

}  // namespace

std::string LoopbackHttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

struct LoopbackHttpServer::State {
  std::string thread_name;
  std::size_t max_body_bytes = 0;
  LoopbackHttpHandler handler;
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::thread acceptor;

  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::mutex mutex;
  // Guarded by mutex.
  std::list<Connection> connections;
  bool stopped = false;

  void serve(Connection& connection) {
    set_current_thread_name(thread_name);
    std::string pending;
    for (;;) {
      ReadOutcome outcome = read_request(connection.fd, pending, max_body_bytes);
      if (outcome.too_large) {
        (void)send_response(connection.fd, LoopbackHttpResponse{413, {}, {}}, false);
        break;
      }
      if (!outcome.request) break;
      const bool keep_alive =
          core::ascii_lowercase(outcome.request->header("connection")) != "close";
      LoopbackHttpResponse response = handler(std::move(*outcome.request));
      if (!send_response(connection.fd, response, keep_alive) || !keep_alive) break;
    }
    ::shutdown(connection.fd, SHUT_RDWR);
    connection.done.store(true);
  }

  void accept_loop() {
    set_current_thread_name(thread_name);
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the listener was shut down
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mutex);
      if (stopped) {
        ::close(fd);
        return;
      }
      // Ended connections are joined as new ones come.
      for (auto it = connections.begin(); it != connections.end();) {
        if (it->done.load()) {
          it->thread.join();
          ::close(it->fd);
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
      Connection& connection = connections.emplace_back();
      connection.fd = fd;
      connection.thread = std::thread([this, &connection] { serve(connection); });
    }
  }
};

LoopbackHttpServer::LoopbackHttpServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

core::Result<std::unique_ptr<LoopbackHttpServer>> LoopbackHttpServer::start(
    std::string thread_name, std::size_t max_body_bytes, LoopbackHttpHandler handler) {
  auto state = std::make_shared<State>();
  state->thread_name = std::move(thread_name);
  state->max_body_bytes = max_body_bytes;
  state->handler = std::move(handler);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::fail(std::string("loopback server socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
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
