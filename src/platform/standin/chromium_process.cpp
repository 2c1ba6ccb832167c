#include "src/platform/standin/chromium_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/platform/environment.h"
#include "src/platform/standin/process_tree.h"

extern char** environ;

namespace platform::standin {

namespace {

// Switches this machine needs whatever the caller asks: no GPU, no traffic
// of the browser's own, no first-run dialogs.
constexpr std::string_view fixed_switches[] = {
    "--remote-debugging-pipe",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-default-browser-check",
};

// The address bar's popup is a web page Chromium loads into a renderer of its
// own at start and keeps running; the program's windows have no address bar,
// so it only costs start-up time, memory and CPU while idle.
constexpr std::string_view disabled_features =
    "WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup";
constexpr std::string_view disable_features_switch = "--disable-features=";

// Descriptors the browser reads and writes its debugging pipe on.
constexpr int browser_pipe_in_fd = 3;
constexpr int browser_pipe_out_fd = 4;
constexpr int first_free_fd = 10;

std::string errno_text(std::string_view what, int code) {
  return std::string(what) + ": " + std::strerror(code) + " (os error " + std::to_string(code) +
         ")";
}

// The browser makes its single-instance socket at
// $TMPDIR/org.chromium.Chromium.XXXXXX/SingletonSocket and aborts when that
// path does not fit a socket address; a long TMPDIR gets the system's /tmp.
std::vector<std::string> browser_environment() {
  constexpr std::string_view socket_tail = "/org.chromium.Chromium.XXXXXX/SingletonSocket";
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    if (text.starts_with("TMPDIR=") &&
        text.size() - 7 + socket_tail.size() >= sizeof(sockaddr_un::sun_path)) {
      entries.emplace_back("TMPDIR=/tmp");
    } else {
      entries.emplace_back(text);
    }
  }
  return entries;
}

}  // namespace

std::vector<std::string> split_browser_arguments(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
    const std::size_t start = i;
    while (i < text.size() &&
           !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<std::string> chromium_command_line(const ChromiumCommandLineInputs& inputs) {
  std::vector<std::string> callers;
  for (const auto& argument : inputs.browser_arguments) callers.push_back(argument);
  if (inputs.additional_arguments) {
    for (auto& word : split_browser_arguments(*inputs.additional_arguments))
      callers.push_back(std::move(word));
  }
  // The browser reads only the last --disable-features: the caller's lists
  // join ours in one.
  std::string features = std::string(disable_features_switch) + std::string(disabled_features);
  std::erase_if(callers, [&](const std::string& word) {
    if (!word.starts_with(disable_features_switch)) return false;
    if (word.size() > disable_features_switch.size())
      features += "," + word.substr(disable_features_switch.size());
    return true;
  });
  std::vector<std::string> line{std::string(chromium_executable)};
  for (auto flag : fixed_switches) line.emplace_back(flag);
  line.push_back(std::move(features));
  if (inputs.headless) line.emplace_back("--headless=new");
  // On a desktop the program's windows carry no browser infobar (such as the
  // warning about the switches this machine needs).
  if (!inputs.headless) line.emplace_back("--test-type");
  // On a desktop every page gets an application window of its own (see
  // open_application_window): the browser itself opens none, so no "New Tab"
  // window with a tab strip appears beside the program's windows.
  if (!inputs.headless) line.emplace_back("--no-startup-window");
  if (inputs.as_root) line.emplace_back("--no-sandbox");
  // Headless, the first tab opens on a blank page (not the browser's new-tab
  // page), ready for the first webview to take over.
  if (inputs.headless) line.emplace_back(chromium_first_tab_url);
  line.push_back("--user-data-dir=" + inputs.user_data_folder.string());
  for (auto& word : callers) line.push_back(std::move(word));
  return line;
}

std::vector<std::string> application_window_command_line(const ChromiumCommandLineInputs& inputs,
                                                         std::string_view url) {
  std::vector<std::string> line;
  for (auto& word : chromium_command_line(inputs)) {
    if (word == "--remote-debugging-pipe" || word == "--no-startup-window") continue;
    line.push_back(std::move(word));
  }
  line.push_back("--app=" + std::string(url));
  return line;
}

core::Status open_application_window(const std::vector<std::string>& launcher_line,
                                     const std::filesystem::path& log_file,
                                     std::chrono::milliseconds limit) {
  if (launcher_line.empty()) return core::fail("empty browser command line");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  for (const auto& word : launcher_line) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return core::fail(errno_text("starting " + launcher_line.front(), rc));
  // The launcher only hands its line over and ends; its own child is ours to reap.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) break;
    if (reaped < 0 && errno != EINTR)
      return core::fail(errno_text("waiting for the window launcher", errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      (void)::waitpid(pid, &status, 0);
      return core::fail("the browser's window launcher did not end in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return core::fail("the browser's window launcher failed (" +
                      std::string(WIFEXITED(status)
                                      ? "exit code " + std::to_string(WEXITSTATUS(status))
                                      : "killed by signal " + std::to_string(WTERMSIG(status))) +
                      ")");
  }
  return {};
}

std::string ProcessExit::text() const {
  return signalled ? "killed by signal " + std::to_string(code)
                   : "exit code " + std::to_string(code);
}

struct ChromiumProcess::State {
  pid_t pid = -1;
  int pipe_fd = -1;
  ExitHandler on_exit;
  std::thread reaper;

  std::mutex mutex;
  std::condition_variable ended;
  // Guarded by mutex.
  std::optional<ProcessExit> exit;
};

ChromiumProcess::ChromiumProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

core::Result<std::unique_ptr<ChromiumProcess>> ChromiumProcess::start(
    const std::vector<std::string>& command_line, const std::filesystem::path& log_file,
    ExitHandler on_exit) {
  if (command_line.empty()) return core::fail("empty browser command line");
  if (::access(command_line.front().c_str(), X_OK) != 0) {
    return core::fail("webview runtime not found: " + command_line.front());
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return core::fail(errno_text("socketpair", errno));
  // Keep the browser's end clear of 3 and 4 so dup2 always makes a fresh, inheritable copy.
  const int child_end = ::fcntl(ends[1], F_DUPFD_CLOEXEC, first_free_fd);
  const int saved_errno = errno;
  ::close(ends[1]);
  if (child_end < 0) {
    ::close(ends[0]);
    return core::fail(errno_text("fcntl", saved_errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, child_end, browser_pipe_in_fd);
  posix_spawn_file_actions_adddup2(&actions, child_end, browser_pipe_out_fd);
  posix_spawn_file_actions_addclosefrom_np(&actions, browser_pipe_out_fd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char*> argv;
  for (const auto& word : command_line) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = browser_environment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(child_end);
  if (rc != 0) {
    ::close(ends[0]);
    return core::fail(errno_text("starting " + command_line.front(), rc));
  }

  auto state = std::make_shared<State>();
  state->pid = pid;
  state->pipe_fd = ends[0];
  state->on_exit = std::move(on_exit);
  state->reaper = std::thread([state] {
    set_current_thread_name("vq-cdp-reaper");
    int status = 0;
    pid_t reaped = -1;
    do {
      reaped = ::waitpid(state->pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    ProcessExit exit;
    if (reaped == state->pid && WIFSIGNALED(status)) {
      exit = ProcessExit{true, WTERMSIG(status)};
    } else if (reaped == state->pid) {
      exit = ProcessExit{false, WEXITSTATUS(status)};
    } else {
      exit = ProcessExit{false, -1};  // reaped elsewhere; its status is lost
    }
    {
      std::lock_guard lock(state->mutex);
      state->exit = exit;
    }
    state->ended.notify_all();
    if (state->on_exit) state->on_exit(exit);
  });
  return std::unique_ptr<ChromiumProcess>(new ChromiumProcess(std::move(state)));
}

ChromiumProcess::~ChromiumProcess() {
  kill_group();
  if (state_->reaper.joinable()) state_->reaper.join();
  if (state_->pipe_fd >= 0) ::close(state_->pipe_fd);
}

int ChromiumProcess::pid() const {
  return state_->pid;
}

int ChromiumProcess::take_pipe() {
  const int fd = state_->pipe_fd;
  state_->pipe_fd = -1;
  return fd;
}

std::optional<ProcessExit> ChromiumProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->ended.wait_for(lock, timeout, [&] { return state_->exit.has_value(); });
  return state_->exit;
}

void ChromiumProcess::kill_group() {
  // The group outlives its leader while renderers linger; its id stays the leader's pid.
  ::kill(-state_->pid, SIGKILL);
}

bool ChromiumProcess::end_group(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    kill_group();
    bool alive = false;
    for (const ProcessEntry& entry : read_process_table()) {
      // Zombies hold no files; nobody here may be the one to collect them.
      if (entry.group == state_->pid && !entry.zombie) alive = true;
    }
    if (!alive) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace platform::standin
