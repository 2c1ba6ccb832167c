// The control channel's socket: one connection per thread, one JSON line per
// request; a malformed request gets an error answer and the channel goes on.
// nlohmann's inlined iterators trip g++ 12's null-dereference analysis on paths it cannot take.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "src/platform/desktop_control.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "src/core/json.h"
#include "src/platform/standin/desktop/control_ops.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/local_socket.h"
#include "src/platform/standin/page_control_ops.h"

namespace platform {

namespace {

constexpr std::size_t max_request_bytes = 8 * 1024 * 1024;

// Takes the answer to move it: a screen grab's answer can hold megabytes.
std::string answer_line(core::Result<core::Json>&& answer) {
  core::Json out;
  if (answer) {
    if (answer->is_object())
      out = std::move(*answer);
    else
      out = core::Json::object();
    out["ok"] = true;
  } else {
    out = core::Json{{"ok", false}, {"error", answer.error()}};
  }
  std::string line = out.dump(-1, ' ', false, core::Json::error_handler_t::replace);
  line += '\n';
  return line;
}

core::Result<core::Json> answer_request(const standin::ControlOpTable& table,
                                        const std::string& line) {
  auto parsed = core::parse_json(line);
  if (!parsed) return core::fail("malformed request: " + parsed.error().text());
  if (!parsed->is_object()) return core::fail("malformed request: not a JSON object");
  auto op = parsed->find("op");
  if (op == parsed->end() || !op->is_string())
    return core::fail("malformed request: missing \"op\"");
  const auto* handler = table.find(op->get<std::string>());
  if (handler == nullptr) return core::fail("unknown op \"" + op->get<std::string>() + "\"");
  return (*handler)(*standin::current_desktop(), *parsed);
}

void serve_connection(int fd, std::shared_ptr<const standin::ControlOpTable> table) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t newline;
    while ((newline = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (!standin::send_all(fd, answer_line(answer_request(*table, line)))) {
        ::close(fd);
        return;
      }
    }
    if (buffer.size() > max_request_bytes) {
      (void)standin::send_all(fd, answer_line(core::fail("malformed request: line too long")));
      break;
    }
  }
  ::close(fd);
}

std::mutex failure_mutex;
// Guarded by failure_mutex.
std::optional<std::string> channel_failure;

core::Status remember_failure(core::Status status) {
  if (!status) {
    std::lock_guard lock(failure_mutex);
    channel_failure = status.error();
  }
  return status;
}

// The socket's folder is where a person's mistake usually is: say so plainly
// rather than as the lock file's or the bind's errno.
std::optional<std::string> folder_problem(const std::string& socket_path) {
  const std::filesystem::path folder = std::filesystem::path(socket_path).parent_path();
  const std::string shown = folder.empty() ? std::string(".") : folder.string();
  struct stat info {};
  if (::stat(shown.c_str(), &info) != 0) {
    if (errno == ENOENT) return "its folder " + shown + " does not exist";
    return "its folder " + shown + " cannot be read: " + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) return shown + " is not a folder";
  if (::access(shown.c_str(), W_OK | X_OK) != 0)
    return "its folder " + shown + " cannot be written: " + std::strerror(errno);
  return std::nullopt;
}

core::Status socket_failure(const std::string& path, const std::string& reason) {
  return core::fail("desktop control socket " + path + ": " + reason);
}

core::Status listen_on(const sockaddr_un& address, const char* path);

core::Status start_channel() {
  const char* path = std::getenv(desktop_control_variable);
  if (path == nullptr || *path == '\0') return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path)
    return socket_failure(path, "the path is longer than a Unix socket's " +
                                    std::to_string(sizeof address.sun_path - 1) + " bytes");
  if (auto problem = folder_problem(path)) return socket_failure(path, *problem);
  std::strcpy(address.sun_path, path);
  // The channel belongs to whoever holds the lock beside it, for that
  // process's lifetime. A later start (a second launch, or the restart a
  // recovering program makes while the old process is still ending) waits
  // for the lock on a thread of its own and takes the channel over once the
  // owner is gone, instead of leaving the desktop without one.
  const std::string lock_path = std::string(path) + ".lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0)
    return socket_failure(path, "its lock file " + lock_path + ": " + std::strerror(errno));
  if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return listen_on(address, path);
  if (errno != EWOULDBLOCK) {
    const std::string reason = std::strerror(errno);
    ::close(lock);
    return socket_failure(path, "its lock file " + lock_path + ": " + reason);
  }
  std::thread([lock, address, owned_path = std::string(path)] {
    while (::flock(lock, LOCK_EX) != 0) {
      if (errno != EINTR) return;
    }
    if (auto listening = remember_failure(listen_on(address, owned_path.c_str())); !listening) {
      std::fprintf(stderr, "Vel Quist: the desktop control channel is off: %s\n",
                   listening.error().c_str());
    }
  }).detach();
  return {};
}

}  // namespace

core::Status start_desktop_control_channel() {
  return remember_failure(start_channel());
}

std::optional<std::string> desktop_control_channel_failure() {
  std::lock_guard lock(failure_mutex);
  return channel_failure;
}

namespace {

core::Status listen_on(const sockaddr_un& address, const char* path) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return socket_failure(path, std::strerror(errno));
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  // The socket is made with no access for others before it can be reached.
  const mode_t previous_mask = ::umask(0177);
  const int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(previous_mask);
  if (bound != 0 || ::chmod(path, 0600) != 0 || ::listen(listener, 16) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(listener);
    return socket_failure(path, reason);
  }
  auto ops = standin::make_control_op_table();
  standin::register_page_control_ops(ops);
  auto table = std::make_shared<const standin::ControlOpTable>(std::move(ops));
  std::thread([listener, table] {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      // Only the user the program runs as may drive its desktop.
      if (!standin::peer_is_own_user(fd)) {
        (void)standin::send_all(
            fd, answer_line(core::fail("refused: the connection is from another user")));
        ::close(fd);
        continue;
      }
      std::thread(serve_connection, fd, table).detach();
    }
  }).detach();
  return {};
}

}  // namespace

}  // namespace platform
