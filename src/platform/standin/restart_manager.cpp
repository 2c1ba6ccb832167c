// The Restart Manager over the processes of this machine: a process uses a
// file when one of its open descriptors or mappings names it. Shutting down
// asks each with SIGTERM and waits a bounded time, as the system waits for
// applications to close; one still running then fails the shutdown.
#include "src/platform/restart_manager.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/port_faults.h"
#include "src/platform/standin/proc_files.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr auto shutdown_wait = std::chrono::seconds(5);
constexpr auto shutdown_poll = std::chrono::milliseconds(50);

using standin::win32_fail;

using standin::current_fault;

std::mutex sessions_mutex;
// Guarded by sessions_mutex: each session's registered files.
std::map<std::uint32_t, std::vector<std::string>> sessions;
std::uint32_t next_session = 1;

std::vector<std::string> files_of(std::uint32_t handle) {
  std::lock_guard lock(sessions_mutex);
  auto found = sessions.find(handle);
  return found == sessions.end() ? std::vector<std::string>() : found->second;
}

bool process_alive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  // An ended child not yet reaped by its parent is no longer running.
  const auto fields = standin::proc_stat_fields("/proc/" + std::to_string(pid));
  return !fields || fields->empty() || fields->front() != "Z";
}

bool process_uses(const fs::path& proc, const std::set<std::string>& targets) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(proc / "fd", error)) {
    std::error_code link_error;
    const auto target = fs::read_symlink(entry.path(), link_error);
    if (!link_error && targets.contains(target.string())) return true;
  }
  const auto maps = standin::read_proc_file((proc / "maps").string());
  if (!maps) return false;
  std::size_t start = 0;
  while (start < maps->size()) {
    const std::size_t end = std::min(maps->find('\n', start), maps->size());
    const std::string_view line = std::string_view(*maps).substr(start, end - start);
    const auto slash = line.find('/');
    if (slash != std::string_view::npos && targets.contains(std::string(line.substr(slash))))
      return true;
    start = end + 1;
  }
  return false;
}

// Every live process other than this one that uses one of the files.
std::vector<pid_t> users_of(const std::vector<std::string>& files) {
  std::set<std::string> targets;
  for (const auto& file : files) {
    std::error_code error;
    const auto real = fs::canonical(file, error);
    targets.insert(error ? file : real.string());
  }
  std::vector<pid_t> users;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid() || !process_alive(pid)) continue;
    if (process_uses(entry.path(), targets)) users.push_back(pid);
  }
  return users;
}

}  // namespace

Win32Result<RestartManagerSession> RestartManagerSession::start() {
  if (auto fault = current_fault("RmStartSession")) return win32_fail(fault->code);
  std::lock_guard lock(sessions_mutex);
  const std::uint32_t handle = next_session++;
  sessions[handle] = {};
  return RestartManagerSession(handle);
}

RestartManagerSession::RestartManagerSession(RestartManagerSession&& other) noexcept
    : handle_(other.handle_), open_(std::exchange(other.open_, false)) {}

RestartManagerSession::~RestartManagerSession() {
  if (open_) (void)end();
}

Win32Result<void> RestartManagerSession::register_file(const std::string& path) {
  if (auto fault = current_fault("RmRegisterResources")) return win32_fail(fault->code);
  std::lock_guard lock(sessions_mutex);
  auto found = sessions.find(handle_);
  if (found == sessions.end()) return win32_fail(error_code::invalid_handle);
  found->second.push_back(path);
  return {};
}

Win32Result<std::uint32_t> RestartManagerSession::affected_count() {
  if (auto fault = current_fault("RmGetList")) return win32_fail(fault->code);
  if (!users_of(files_of(handle_)).empty()) return win32_fail(restart_manager_error::more_data);
  return 0u;
}

Win32Result<void> RestartManagerSession::shutdown() {
  if (auto fault = current_fault("RmShutdown")) return win32_fail(fault->code);
  const auto users = users_of(files_of(handle_));
  for (pid_t pid : users) (void)::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + shutdown_wait;
  while (true) {
    bool any = false;
    for (pid_t pid : users) any = any || process_alive(pid);
    if (!any) return {};
    if (std::chrono::steady_clock::now() >= deadline)
      return win32_fail(restart_manager_error::fail_shutdown);
    std::this_thread::sleep_for(shutdown_poll);
  }
}

Win32Result<void> RestartManagerSession::end() {
  open_ = false;
  if (auto fault = current_fault("RmEndSession")) return win32_fail(fault->code);
  std::lock_guard lock(sessions_mutex);
  if (sessions.erase(handle_) == 0) return win32_fail(error_code::invalid_handle);
  return {};
}

}  // namespace platform
