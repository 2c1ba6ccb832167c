// The processes port on the model's process table. Real processes (this one
// and the peers of the stand-in root) are opened through a pidfd, so a handle
// keeps naming its process as on Windows, and are timed from /proc and ended
// with a signal.
#include "src/platform/processes.h"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "src/platform/kernel_objects.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/standin/detached_start.h"
#include "src/platform/standin/proc_files.h"
#include "src/platform/standin/standin_root.h"
#include "src/platform/standin/window_broker.h"

namespace platform {

using standin::current_desktop;
using standin::DesktopState;
using standin::fault_of;
using standin::learn_peer_process;
using standin::model;
using standin::proc_stat_fields;
using standin::ProcessSpec;
using standin::read_proc_file;
using standin::recorded_exit_code;
using standin::standin_root;
using standin::standin_root_named_by;
using standin::win32_fail;

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : native_(std::exchange(other.native_, 0)), process_id_(std::exchange(other.process_id_, 0)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  native_ = std::exchange(other.native_, 0);
  process_id_ = std::exchange(other.process_id_, 0);
  return *this;
}

namespace {

// A modelled application's handle is its process id; a real process's is its
// pidfd with this bit set.
constexpr std::uintptr_t pidfd_tag = std::uintptr_t{1} << 40;
constexpr std::uint64_t filetime_unix_epoch = 116444736000000000ull;
constexpr std::uint64_t filetime_units_per_second = 10'000'000ull;
constexpr std::string_view session_variable = "VELQUIST_STANDIN_SESSION_ID";
constexpr std::uint32_t default_session_id = 1;
constexpr std::uint32_t across_integrity_access =
    process_access::query_limited_information | process_access::synchronize;

bool is_pidfd_handle(std::uintptr_t native) {
  return (native & pidfd_tag) != 0;
}
int pidfd_of(const ProcessHandle& process) {
  return static_cast<int>(process.native() & ~pidfd_tag);
}

// Creation times of the open real processes, read once at open, by pidfd.
std::mutex creation_times_lock;
std::map<int, std::uint64_t>& creation_times() {
  static auto* table = new std::map<int, std::uint64_t>;  // guarded by creation_times_lock
  return *table;
}

std::optional<std::uint64_t> boot_time_seconds() {
  auto text = read_proc_file("/proc/stat");
  if (!text) return std::nullopt;
  const auto at = text->find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(text->c_str() + at + 7, nullptr, 10);
}

// /proc/<pid>/stat's start time (field 22, clock ticks since boot) as a FILETIME count.
std::optional<std::uint64_t> os_creation_time(ProcessId process_id) {
  auto fields = proc_stat_fields("/proc/" + std::to_string(process_id));
  constexpr std::size_t start_time_field = 22 - 3;  // the fields begin with the third, "state"
  if (!fields || fields->size() <= start_time_field) return std::nullopt;
  const auto boot = boot_time_seconds();
  if (!boot) return std::nullopt;
  const std::uint64_t ticks = std::strtoull((*fields)[start_time_field].c_str(), nullptr, 10);
  const auto per_second = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  return filetime_unix_epoch + *boot * filetime_units_per_second +
         ticks * (filetime_units_per_second / per_second);
}

Win32Result<ProcessHandle> open_os_process(ProcessId process_id) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0));
  if (fd < 0)
    return win32_fail(errno == EPERM ? error_code::access_denied : error_code::invalid_parameter);
  // Read after the pidfd exists, so the time is that process's.
  const auto created = os_creation_time(process_id);
  if (!created) {
    ::close(fd);
    return win32_fail(error_code::invalid_parameter);
  }
  {
    std::lock_guard lock(creation_times_lock);
    creation_times()[fd] = *created;
  }
  return ProcessHandle(static_cast<std::uintptr_t>(fd) | pidfd_tag, process_id);
}

// A real process's environment at its start ("NAME=value" entries, each ended by a NUL).
std::optional<std::string> start_environment(ProcessId process_id) {
  return read_proc_file("/proc/" + std::to_string(process_id) + "/environ");
}

std::optional<std::string> entry_of(const std::string& environment, std::string_view name) {
  const std::string key = std::string(name) + "=";
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    const std::string_view entry(environment.data() + start, end - start);
    if (entry.starts_with(key)) return std::string(entry.substr(key.size()));
    start = end + 1;
  }
  return std::nullopt;
}

// A variable of a real process's environment at its start.
std::optional<std::string> environment_entry(ProcessId process_id, std::string_view name) {
  auto environment = start_environment(process_id);
  if (!environment) return std::nullopt;
  return entry_of(*environment, name);
}

// The Windows session a real process runs in: its VELQUIST_STANDIN_SESSION_ID
// at start, the one session of the desktop without it.
std::optional<std::uint32_t> os_session_id(ProcessId process_id) {
  std::optional<std::string> session;
  if (process_id == static_cast<ProcessId>(::getpid())) {
    if (const char* own = std::getenv(std::string(session_variable).c_str())) session = own;
  } else {
    auto environment = start_environment(process_id);
    if (!environment) return std::nullopt;
    session = entry_of(*environment, session_variable);
  }
  if (!session) return default_session_id;
  return static_cast<std::uint32_t>(std::strtoul(session->c_str(), nullptr, 10));
}

std::string user_sid_of_uid(std::uint32_t uid) {
  return "S-1-5-21-1000000000-1000000000-1000000000-" + std::to_string(uid);
}

std::string file_name_of(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a real process's start environment puts it on this desktop: a copy
// of this program run for another stand-in root (a test program beside this
// one, another run on the machine) is none of this desktop's processes.
bool started_for_this_root(ProcessId process_id) {
  auto environment = start_environment(process_id);
  if (!environment) return false;
  const auto theirs = standin_root_named_by(entry_of(*environment, "VELQUIST_STANDIN_ROOT"),
                                            entry_of(*environment, "HOME"));
  std::error_code failed;
  return std::filesystem::equivalent(theirs, standin_root(), failed);
}

// A process of this very program that has made no window yet (a later
// launch, a helper) has no broker to describe it: it is known by its image and
// its stand-in root, with what its environment says of its token, as Desktop
// reads its own.
bool learn_program_process(ProcessId process_id) {
  std::error_code failed;
  const auto own = std::filesystem::read_symlink("/proc/self/exe", failed);
  const auto theirs =
      std::filesystem::read_symlink("/proc/" + std::to_string(process_id) + "/exe", failed);
  if (failed || own != theirs || !started_for_this_root(process_id)) return false;
  ProcessSpec spec;
  spec.image_path = environment_entry(process_id, "VELQUIST_STANDIN_IMAGE_PATH")
                        .value_or("C:\\Program Files\\Vel Quist\\velquist.exe");
  if (spec.image_path.empty()) spec.image_path = "C:\\Program Files\\Vel Quist\\velquist.exe";
  const auto integrity = environment_entry(process_id, "VELQUIST_STANDIN_INTEGRITY");
  if (integrity == "high") spec.integrity_rid = integrity_rid_high;
  if (integrity == "system") spec.integrity_rid = integrity_rid_system;
  if (integrity == "low") spec.integrity_rid = integrity_rid_low;
  spec.file_version = FileVersion{1, 0, 0, 0};
  current_desktop()->add_peer_process(process_id, spec);
  return true;
}

}  // namespace

ProcessHandle::~ProcessHandle() {
  if (!is_pidfd_handle(native_)) return;
  const int fd = static_cast<int>(native_ & ~pidfd_tag);
  {
    std::lock_guard lock(creation_times_lock);
    creation_times().erase(fd);
  }
  ::close(fd);
}

Win32Result<ProcessHandle> open_process(std::uint32_t access, ProcessId process_id) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "OpenProcess")) return win32_fail(fault->code);
  {
    bool known = false;
    {
      std::lock_guard lock(state.mutex);
      known = state.processes.contains(process_id);
    }
    if (!known && !learn_peer_process(process_id)) (void)learn_program_process(process_id);
  }
  bool os_process = false;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.processes.find(process_id);
    if (it == state.processes.end() || it->second.ended)
      return win32_fail(error_code::invalid_parameter);
    if (!it->second.spec.openable) return win32_fail(error_code::access_denied);
    // A process of higher integrity than the caller's grants it only the
    // rights that neither read nor write it (no read-up, no write-up).
    auto caller = state.processes.find(state.self_process_id);
    const std::uint32_t caller_rid =
        caller == state.processes.end() ? integrity_rid_medium : caller->second.spec.integrity_rid;
    if (it->second.spec.integrity_rid > caller_rid && (access & ~across_integrity_access) != 0) {
      return win32_fail(error_code::access_denied);
    }
    os_process = it->second.os_process;
  }
  if (os_process) return open_os_process(process_id);
  return ProcessHandle(process_id, process_id);
}

Win32Result<std::string> query_full_process_image_name(const ProcessHandle& process) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "QueryFullProcessImageNameW")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  auto it = state.processes.find(process.process_id());
  if (!process || it == state.processes.end()) return win32_fail(error_code::invalid_handle);
  if (it->second.spec.image_path.empty()) return win32_fail(error_code::partial_copy);
  return it->second.spec.image_path;
}

Win32Result<std::uint32_t> get_process_integrity_rid(const ProcessHandle& process) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetTokenInformation")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  auto it = state.processes.find(process.process_id());
  if (!process || it == state.processes.end()) return win32_fail(error_code::invalid_handle);
  return it->second.spec.integrity_rid;
}

Win32Result<FileVersion> get_file_version(const std::string& image_path) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetFileVersionInfoW")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  for (const auto& [id, record] : state.processes) {
    if (record.spec.image_path != image_path) continue;
    if (!record.spec.file_version) return win32_fail(error_code::not_found);
    return *record.spec.file_version;
  }
  return win32_fail(error_code::file_not_found);
}

Win32Result<std::vector<ProcessEntry>> list_processes() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "CreateToolhelp32Snapshot")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  std::vector<ProcessEntry> out;
  for (const auto& [id, record] : state.processes) {
    if (record.ended) continue;
    // A real process that has exited and been reaped is gone from the system's list.
    if (record.os_process && ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH) continue;
    out.push_back(
        ProcessEntry{id, record.spec.parent_process_id, file_name_of(record.spec.image_path)});
  }
  return out;
}

Win32Result<std::uint64_t> get_process_creation_time(const ProcessHandle& process) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetProcessTimes")) return win32_fail(fault->code);
  if (!process) return win32_fail(error_code::invalid_handle);
  if (is_pidfd_handle(process.native())) {
    std::lock_guard lock(creation_times_lock);
    auto found = creation_times().find(pidfd_of(process));
    if (found == creation_times().end()) return win32_fail(error_code::invalid_handle);
    return found->second;
  }
  // A modelled application was created when the model added it; its id is its order.
  return filetime_unix_epoch + std::uint64_t{process.process_id()};
}

Win32Result<void> terminate_process(const ProcessHandle& process, std::uint32_t exit_code) {
  (void)exit_code;  // a signal ends a real process; its code is the system's
  DesktopState& state = model();
  if (auto fault = fault_of(state, "TerminateProcess")) return win32_fail(fault->code);
  if (!process) return win32_fail(error_code::invalid_handle);
  if (is_pidfd_handle(process.native())) {
    if (::syscall(SYS_pidfd_send_signal, pidfd_of(process), SIGKILL, nullptr, 0) != 0) {
      // Ended already: Windows answers access denied for a process that has exited.
      return win32_fail(error_code::access_denied);
    }
    return {};
  }
  state.owner.end_process(process.process_id());
  return {};
}

Win32Result<std::uint32_t> wait_for_process(const ProcessHandle& process,
                                            std::uint32_t timeout_ms) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "WaitForSingleObject")) return win32_fail(fault->code);
  if (!process) return win32_fail(error_code::invalid_handle);
  if (is_pidfd_handle(process.native())) {
    pollfd ended{pidfd_of(process), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int polled = ::poll(&ended, 1,
                                timeout_ms == infinite_wait_ms
                                    ? -1
                                    : static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (polled > 0) return wait_result::object_0;
      if (polled == 0) return wait_result::timeout;
      if (errno != EINTR) return win32_fail(error_code::invalid_handle);
    }
  }
  std::unique_lock lock(state.mutex);
  const auto ended = [&] {
    auto it = state.processes.find(process.process_id());
    return it == state.processes.end() || it->second.ended;
  };
  if (timeout_ms == infinite_wait_ms) {
    state.changed.wait(lock, ended);
  } else {
    state.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), ended);
  }
  return ended() ? wait_result::object_0 : wait_result::timeout;
}

Win32Result<std::uint32_t> get_exit_code_process(const ProcessHandle& process) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetExitCodeProcess")) return win32_fail(fault->code);
  if (!process) return win32_fail(error_code::invalid_handle);
  if (is_pidfd_handle(process.native())) {
    pollfd ended{pidfd_of(process), POLLIN, 0};
    if (::poll(&ended, 1, 0) == 0) return still_active;
    // The watcher writes the code right after the end: a moment's wait for it.
    for (int tries = 0; tries < 100; ++tries) {
      if (auto code = recorded_exit_code(static_cast<std::int32_t>(process.process_id())))
        return *code;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Not started by the stand-in: its code is not known here.
    return win32_fail(error_code::access_denied);
  }
  std::lock_guard lock(state.mutex);
  auto it = state.processes.find(process.process_id());
  if (it != state.processes.end() && !it->second.ended) return still_active;
  return std::uint32_t{0};
}

Win32Result<std::uint32_t> process_id_to_session_id(ProcessId process_id) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "ProcessIdToSessionId")) return win32_fail(fault->code);
  bool os_process = false;
  std::uint32_t modelled = default_session_id;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.processes.find(process_id);
    if (it == state.processes.end() || it->second.ended)
      return win32_fail(error_code::invalid_parameter);
    os_process = it->second.os_process;
    modelled = it->second.spec.session_id;
  }
  if (!os_process) return modelled;
  auto session = os_session_id(process_id);
  if (!session) return win32_fail(error_code::invalid_parameter);
  return *session;
}

core::Result<std::string, UserSidFailure> get_process_user_sid(const ProcessHandle& process) {
  DesktopState& state = model();
  const auto failed = [](UserSidStep step, std::uint32_t code) {
    return std::unexpected(UserSidFailure{step, code});
  };
  if (auto fault = fault_of(state, "OpenProcessToken"))
    return failed(UserSidStep::open_token, fault->code);
  if (!process) return failed(UserSidStep::open_token, error_code::invalid_handle);
  if (auto fault = fault_of(state, "GetTokenInformation"))
    return failed(UserSidStep::query_token, fault->code);
  if (auto fault = fault_of(state, "ConvertSidToStringSidW"))
    return failed(UserSidStep::format_sid, fault->code);
  if (!is_pidfd_handle(process.native())) return user_sid_of_uid(::getuid());
  struct stat folder {};
  if (::stat(("/proc/" + std::to_string(process.process_id())).c_str(), &folder) != 0) {
    return failed(UserSidStep::open_token, error_code::invalid_handle);
  }
  return user_sid_of_uid(folder.st_uid);
}

}  // namespace platform
