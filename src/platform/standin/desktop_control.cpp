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
#include <optional>
#include <string>
#include <string_view>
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
  // Another user's folder could swap the socket for something of theirs.
  if (info.st_uid != ::geteuid()) return "its folder " + shown + " belongs to another user";
  if (::access(shown.c_str(), W_OK | X_OK) != 0)
    return "its folder " + shown + " cannot be written: " + std::strerror(errno);
  return std::nullopt;
}

std::unexpected<std::string> socket_failure(const std::string& path, const std::string& reason) {
  return core::fail("desktop control socket " + path + ": " + reason);
}

core::Status listen_on(const sockaddr_un& address, const char* path, int lock);

// The lock file also says which socket its holder made ("<device> <inode>"),
// so a later start knows a socket left by an ended run of ours from anything
// else at that path.
constexpr std::string_view lock_record_tag = "velquist-desktop-control-socket ";

std::string socket_record(const struct stat& socket) {
  return std::string(lock_record_tag) + std::to_string(socket.st_dev) + " " +
         std::to_string(socket.st_ino) + "\n";
}

// What the lock file holds: empty when new, else one record of ours; nothing
// when it holds something else.
std::optional<std::string> read_lock_record(int lock) {
  std::string text;
  char chunk[256];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(lock, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    at += n;
    if (text.size() > 256) return std::nullopt;
  }
  if (!text.empty() && !text.starts_with(lock_record_tag)) return std::nullopt;
  return text;
}

// Opens the lock file beside the socket: a plain file of this user, never
// through a link, holding nothing or one of our records.
core::Result<int> open_lock_file(const std::string& path, const std::string& lock_path) {
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 && errno == ELOOP)
    return socket_failure(path, "its lock file " + lock_path + " is a link; it is left as it is");
  if (lock < 0)
    return socket_failure(path, "its lock file " + lock_path + ": " + std::strerror(errno));
  struct stat info {};
  std::optional<std::string> problem;
  if (::fstat(lock, &info) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || !read_lock_record(lock)) {
    problem = "is not this program's; it is left as it is";
  }
  if (problem) {
    ::close(lock);
    return socket_failure(path, "its lock file " + lock_path + " " + *problem);
  }
  return lock;
}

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
  const int lock = TRY(open_lock_file(path, lock_path));
  if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return listen_on(address, path, lock);
  if (errno != EWOULDBLOCK) {
    const std::string reason = std::strerror(errno);
    ::close(lock);
    return socket_failure(path, "its lock file " + lock_path + ": " + reason);
  }
  std::thread([lock, address, owned_path = std::string(path)] {
    while (::flock(lock, LOCK_EX) != 0) {
      if (errno != EINTR) return;
    }
    if (auto listening = remember_failure(listen_on(address, owned_path.c_str(), lock));
        !listening) {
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

// What is at the socket's path before the bind: nothing, or a socket an
// ended run of ours made (the lock, held now, names it), which goes. Anything
// else is someone's and stays, named as what it is.
core::Status clear_socket_path(const char* path, int lock) {
  struct stat info {};
  if (::lstat(path, &info) != 0) {
    if (errno == ENOENT) return {};
    return socket_failure(path, std::strerror(errno));
  }
  if (S_ISLNK(info.st_mode)) return socket_failure(path, "it is a link; it is left as it is");
  if (S_ISDIR(info.st_mode)) return socket_failure(path, "it is a folder; it is left as it is");
  if (S_ISREG(info.st_mode))
    return socket_failure(path, "it is a file, not a socket; it is left as it is");
  if (!S_ISSOCK(info.st_mode))
    return socket_failure(path, "it is not a socket; it is left as it is");
  if (info.st_uid != ::geteuid() || read_lock_record(lock) != socket_record(info))
    return socket_failure(path, "it is a socket this program did not make; it is left as it is");
  if (::unlink(path) != 0 && errno != ENOENT)
    return socket_failure(path, std::string("its old socket: ") + std::strerror(errno));
  return {};
}

// Names the socket just made in the lock file.
core::Status record_socket(const char* path, int lock) {
  struct stat info {};
  if (::lstat(path, &info) != 0) return socket_failure(path, std::strerror(errno));
  const std::string record = socket_record(info);
  if (::ftruncate(lock, 0) != 0 ||
      ::pwrite(lock, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
    return socket_failure(path, std::string("its lock file: ") + std::strerror(errno));
  }
  return {};
}

core::Status listen_on(const sockaddr_un& address, const char* path, int lock) {
  TRY(clear_socket_path(path, lock));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return socket_failure(path, std::strerror(errno));
  // The socket is made with no access for others before it can be reached.
  const int bound = standin::bind_for_own_user(listener, address);
  if (bound != 0) {
    const std::string reason = std::strerror(errno);
    ::close(listener);
    return socket_failure(path, reason);
  }
  if (auto recorded = record_socket(path, lock); !recorded) {
    ::close(listener);
    return recorded;
  }
  if (::chmod(path, 0600) != 0 || ::listen(listener, 16) != 0) {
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
