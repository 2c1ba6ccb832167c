#include "src/platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "src/core/utf.h"
#include "src/platform/pipe_write.h"
#include "src/platform/standin/errno_error.h"

namespace platform {

namespace {

std::string errno_text(std::string_view what, int code) {
  return std::string(what) + ": " + standin::errno_error(code).text();
}

// The child leads its own process group, so the group is its tree: every
// process it starts stays in it unless it leaves on purpose.
class GroupChild final : public ChildProcess {
 public:
  explicit GroupChild(pid_t pid) : pid_(pid) {}
  ~GroupChild() override {
    // Never leave a zombie behind; the tree itself is only ended by kill_tree.
    if (!exit_code_) (void)reap(WNOHANG);
  }

  core::Result<std::optional<std::int32_t>> exit_code_now() override {
    if (exit_code_) return exit_code_;
    return reap(WNOHANG);
  }

  core::Status kill_tree() override {
    if (::kill(-pid_, SIGKILL) != 0) return core::fail(errno_text("kill process group", errno));
    return {};
  }

  core::Result<std::optional<std::int32_t>> wait_exit(std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto code = TRY(exit_code_now());
      if (code) return code;
      if (std::chrono::steady_clock::now() >= deadline) return std::optional<std::int32_t>{};
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::uint32_t system_id() const override { return static_cast<std::uint32_t>(pid_); }

 private:
  core::Result<std::optional<std::int32_t>> reap(int flags) {
    int status = 0;
    pid_t reaped = -1;
    do {
      reaped = ::waitpid(pid_, &status, flags);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0) return core::fail(errno_text("waitpid", errno));
    if (reaped == 0) return std::optional<std::int32_t>{};
    // A signal's end reads as the shells write it, 128 and the signal.
    exit_code_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return exit_code_;
  }

  pid_t pid_;
  std::optional<std::int32_t> exit_code_;
};

struct PipePair {
  int read = -1;
  int write = -1;
};

core::Result<PipePair> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return core::fail(errno_text("pipe2", errno));
  return PipePair{ends[0], ends[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::optional<std::string> unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::vector<std::uint8_t> utf16_bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : core::utf8_to_utf16(text)) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

constexpr std::uint32_t reg_sz = 1;

// Debian's system-wide environment file: NAME=VALUE lines, "#" comments.
std::vector<EnvironmentSourceValue> machine_values() {
  std::vector<EnvironmentSourceValue> values;
  bool has_path = false;
  std::ifstream file("/etc/environment");
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    std::string name = line.substr(0, equals);
    if (name == "PATH") has_path = true;
    values.push_back({name, reg_sz, utf16_bytes(*unquoted(line.substr(equals + 1)))});
  }
  // A login without a PATH in that file gets the system's default one.
  if (!has_path) values.push_back({"PATH", reg_sz, utf16_bytes("/usr/local/bin:/usr/bin:/bin")});
  return values;
}

std::vector<EnvironmentSourceValue> volatile_values() {
  std::vector<EnvironmentSourceValue> values;
  for (const char* name : {"HOME", "USER", "LOGNAME", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) values.push_back({name, reg_sz, utf16_bytes(value)});
  }
  return values;
}

}  // namespace

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

PipeEnd::~PipeEnd() {
  close();
}

void PipeEnd::close() {
  if (native_ != -1) ::close(static_cast<int>(native_));
  native_ = -1;
}

core::Result<std::size_t> read_pipe(PipeEnd& pipe, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(pipe.native()), buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return core::fail(errno_text("read pipe", errno));
  }
}

core::Status write_pipe(PipeEnd& pipe, std::string_view bytes) {
  return write_pipe_until_stopped(pipe, bytes, {});
}

core::Result<LaunchedChild> launch_child_process(const ChildLaunch& launch) {
  PipePair in = TRY(make_pipe());
  auto out = make_pipe();
  auto err = out ? make_pipe() : core::Result<PipePair>(core::fail(std::string()));
  if (!out || !err) {
    close_fd(in.read);
    close_fd(in.write);
    if (out) {
      close_fd(out->read);
      close_fd(out->write);
    }
    return core::fail(!out ? out.error() : err.error());
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write, 1);
  posix_spawn_file_actions_adddup2(&actions, err->write, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, launch.working_directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const auto& word : launch.args) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment_lines;
  environment_lines.reserve(launch.environment.size());
  for (const auto& [name, value] : launch.environment)
    environment_lines.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& line : environment_lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close_fd(in.read);
  close_fd(out->write);
  close_fd(err->write);
  if (rc != 0) {
    close_fd(in.write);
    close_fd(out->read);
    close_fd(err->read);
    return core::fail(errno_text("posix_spawn " + launch.program, rc));
  }
  LaunchedChild child;
  child.process = std::make_unique<GroupChild>(pid);
  child.stdin_write = PipeEnd(in.write);
  child.stdout_read = PipeEnd(out->read);
  child.stderr_read = PipeEnd(err->read);
  return child;
}

bool uses_windows_paths() {
  return false;
}

bool is_launchable_file(const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

bool is_plain_directory(const std::string& path) {
  struct stat own {};
  struct stat target {};
  if (::lstat(path.c_str(), &own) != 0 || S_ISLNK(own.st_mode)) return false;
  return ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

std::vector<EnvironmentSourceValue> read_environment_source(EnvironmentSource source) {
  switch (source) {
    case EnvironmentSource::machine:
      return machine_values();
    case EnvironmentSource::volatile_:
      return volatile_values();
    case EnvironmentSource::user:
      break;
  }
  return {};
}

}  // namespace platform
