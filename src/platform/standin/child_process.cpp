#include "src/platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "src/core/utf.h"
#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/pipe_write.h"
#include "src/platform/standin/errno_error.h"
#include "src/platform/standin/process_tree.h"

namespace platform {

namespace {

std::string errno_text(std::string_view what, int code) {
  return std::string(what) + ": " + standin::errno_error(code).text();
}

// The child leads its own process group and is the subreaper of everything
// it starts, so the processes below it are its tree, those that leave the
// group or the session included.
class GroupChild final : public ChildProcess {
 public:
  GroupChild(pid_t pid, std::uint64_t start_time, std::string tree_mark)
      : pid_(pid), start_time_(start_time), tree_mark_(std::move(tree_mark)) {}
  ~GroupChild() override {
    // Never leave a zombie behind; the tree itself is only ended by kill_tree.
    if (!exit_code_) (void)reap(WNOHANG);
  }

  core::Result<std::optional<std::int32_t>> exit_code_now() override {
    if (exit_code_) return exit_code_;
    return reap(WNOHANG);
  }

  core::Status kill_tree() override {
    // Once reaped its id may be another's: only its group's later members go.
    if (exit_code_)
      standin::kill_group_members(pid_, start_time_);
    else
      standin::kill_process_tree(pid_);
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

  std::optional<ProcessIdentity> identity() const override {
    // Without the boot a start time counts from, a later run could not tell it apart.
    const auto boot = current_boot_id();
    if (!boot || start_time_ == 0) return std::nullopt;
    return ProcessIdentity{static_cast<std::uint32_t>(pid_), start_time_, *boot, tree_mark_};
  }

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
  std::uint64_t start_time_;
  std::string tree_mark_;
  std::optional<std::int32_t> exit_code_;
};

// PR_SET_PDEATHSIG fires when the thread that forked ends, not the program:
// every child is forked on this one thread, which lives as long as the
// program (it is never joined; the process's end ends it).
class ForkThread {
 public:
  static ForkThread& instance() {
    // A forked copy of the program has none of its threads: it makes its own.
    static std::mutex guard;
    static ForkThread* thread = nullptr;
    static pid_t owner = 0;
    std::lock_guard lock(guard);
    if (owner != ::getpid()) {
      thread = new ForkThread;
      owner = ::getpid();
    }
    return *thread;
  }

  // Runs `fork_step` on the thread and waits for it; -1 with errno EAGAIN
  // when the thread could not start.
  pid_t run(const std::function<pid_t()>& fork_step) {
    std::unique_lock lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
        started_ = true;
      } catch (const std::system_error&) {
        errno = EAGAIN;
        return -1;
      }
    }
    Job job{&fork_step};
    jobs_.push_back(&job);
    wake_.notify_all();
    done_.wait(lock, [&] { return job.finished; });
    errno = job.error;
    return job.pid;
  }

 private:
  struct Job {
    const std::function<pid_t()>* step;
    pid_t pid = -1;
    int error = 0;
    bool finished = false;
  };

  void loop() {
    set_current_thread_name("vq-child-fork");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      Job* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      job->pid = (*job->step)();
      job->error = errno;
      lock.lock();
      job->finished = true;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // Guarded by mutex_.
  std::deque<Job*> jobs_;
  bool started_ = false;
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

// What the forked child needs, made before the fork: between fork and exec
// the child of a program with many threads may only make system calls.
struct ExecPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* working_directory;
  int stdio[3];  // becomes 0, 1 and 2
  int report;    // the errno of a failed step is written here; closes at exec
  pid_t parent;
};

[[noreturn]] void fail_child(int report) {
  const int code = errno;
  (void)!::write(report, &code, sizeof code);
  _exit(127);
}

// Closes first..last (those open), by close_range where the kernel has it.
void close_descriptors(unsigned first, unsigned last) {
  if (first > last || ::syscall(SYS_close_range, first, last, 0) == 0) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  for (rlim_t fd = first; fd <= last && fd < limit.rlim_cur; ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] void exec_child(const ExecPlan& plan) {
  // Ends with the program however it ends; a program that ended before this
  // line ran leaves a child nobody would end.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_child(plan.report);
  if (::getppid() != plan.parent) _exit(127);
  if (::setpgid(0, 0) != 0) fail_child(plan.report);
  // Orphans below it come to it rather than to init, so its tree stays its.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fail_child(plan.report);
  int stdio[3] = {plan.stdio[0], plan.stdio[1], plan.stdio[2]};
  for (int& fd : stdio) {
    if (fd < 3 && (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) fail_child(plan.report);
  }
  for (int target = 0; target < 3; ++target) {
    if (::dup2(stdio[target], target) < 0) fail_child(plan.report);
  }
  close_descriptors(3, plan.report - 1);
  close_descriptors(plan.report + 1, ~0U);
  if (::chdir(plan.working_directory) != 0) fail_child(plan.report);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  fail_child(plan.report);
}

// The environment entry every process of one started tree carries: the
// children inherit it, so a later run finds what a killed run left by it,
// however the tree's members regrouped.
constexpr std::string_view tree_mark_variable = "VELQUIST_CHILD_TREE";

std::string tree_mark_entry(std::string_view mark) {
  return std::string(tree_mark_variable) + "=" + std::string(mark);
}

std::string hex_digits_only(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) digits.push_back(c);
  }
  return digits;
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

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const auto& word : launch.args) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const std::string tree_mark = hex_digits_only(core::new_uuid_v4_text());
  std::vector<std::string> environment_lines;
  environment_lines.reserve(launch.environment.size() + 1);
  for (const auto& [name, value] : launch.environment) {
    // The launch's own mark is the one the tree carries.
    if (name == tree_mark_variable) continue;
    environment_lines.push_back(name + "=" + value);
  }
  environment_lines.push_back(tree_mark_entry(tree_mark));
  std::vector<char*> envp;
  for (auto& line : environment_lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  const auto close_ours = [&] {
    close_fd(in.read);
    close_fd(out->write);
    close_fd(err->write);
  };
  const auto abandon = [&](std::string text) -> core::Result<LaunchedChild> {
    close_ours();
    close_fd(in.write);
    close_fd(out->read);
    close_fd(err->read);
    return core::fail(std::move(text));
  };
  auto report = make_pipe();
  if (!report) return abandon(report.error());
  // Above the standard streams, which the child's own take the place of.
  if (report->write < 3) {
    const int moved = ::fcntl(report->write, F_DUPFD_CLOEXEC, 3);
    close_fd(report->write);
    report->write = moved;
    if (moved < 0) {
      close_fd(report->read);
      return abandon(errno_text("fcntl", errno));
    }
  }
  const ExecPlan plan{launch.program.c_str(),
                      argv.data(),
                      envp.data(),
                      launch.working_directory.c_str(),
                      {in.read, out->write, err->write},
                      report->write,
                      ::getpid()};
  const std::function<pid_t()> fork_step = [&plan] {
    // No handler of the program may run in the child before it resets them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t forked = ::fork();
    if (forked == 0) exec_child(plan);
    const int saved = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return forked;
  };
  const pid_t pid = ForkThread::instance().run(fork_step);
  const int fork_error = errno;
  close_ours();
  close_fd(report->write);
  if (pid < 0) {
    close_fd(report->read);
    return abandon(errno_text("fork " + launch.program, fork_error));
  }
  // Nothing to read: the program is running. An errno: the step it names failed.
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report->read, &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close_fd(report->read);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return abandon(errno_text("exec " + launch.program, exec_error));
  }
  // Unreaped, the id is still this child's.
  const std::uint64_t start_time = standin::process_start_time(pid).value_or(0);
  LaunchedChild child;
  child.process = std::make_unique<GroupChild>(pid, start_time, tree_mark);
  child.stdin_write = PipeEnd(in.write);
  child.stdout_read = PipeEnd(out->read);
  child.stderr_read = PipeEnd(err->read);
  return child;
}

void end_leftover_process_tree(const ProcessIdentity& root) {
  // Start times count from the boot: those of another boot say nothing.
  if (root.boot_id.empty() || root.boot_id != current_boot_id()) return;
  if (root.tree_mark.size() != 32 || hex_digits_only(root.tree_mark) != root.tree_mark) return;
  standin::kill_processes_started_with(tree_mark_entry(root.tree_mark), root.start_time);
}

std::optional<std::string> current_boot_id() {
  static const std::optional<std::string> boot = []() -> std::optional<std::string> {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string text;
    if (!std::getline(file, text)) return std::nullopt;
    std::string digits = hex_digits_only(text);
    if (digits.size() != 32) return std::nullopt;
    return digits;
  }();
  return boot;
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
