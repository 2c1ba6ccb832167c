// Named mutexes and events across the user's processes, on lock files under
// the stand-in root. Per object name (hex-encoded, so no name can reach
// outside the folder) there are three files:
//   .guard   flock'd exclusively for each short look at or change of the state;
//   .handles every process with a handle holds a shared flock on it, so the
//            object exists exactly while some process has a handle (an
//            exclusive try succeeds only when nobody does); the kernel drops
//            a dead process's locks, so a crash leaves nothing stale;
//   .owner   (mutexes) flock'd exclusively by the process whose thread owns it.
// The .handles file's bytes are the object's state: its kind, then for an
// event whether it is set and whether it resets by hand, for a mutex whether
// an owner holds it. An owner that ended without releasing leaves that mark
// behind: the next one to acquire sees the mutex abandoned.
// An event's wait sleeps until the .handles file is written (inotify), since
// the setter may be another process that no in-process signal reaches; a
// mutex's wait polls the shared state every few milliseconds of real time.
#include "src/platform/kernel_objects.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/port_faults.h"
#include "src/platform/standin/standin_root.h"

namespace platform {

namespace {

constexpr std::chrono::milliseconds poll_interval_ms{2};
constexpr std::uintptr_t first_handle = 0x1000;
constexpr char mutex_kind = 'M';
constexpr char event_kind = 'E';
// State bytes after the kind.
constexpr off_t flag_offset = 1;    // event set / mutex owned
constexpr off_t manual_offset = 2;  // event resets by hand

using standin::win32_fail;

using standin::current_fault;

// "Local\name" and "name" are the session's; "Global\name" the machine's.
std::filesystem::path object_stem(const std::string& name) {
  std::string_view rest = name;
  std::string space = "session";
  if (rest.starts_with("Local\\")) {
    rest.remove_prefix(6);
  } else if (rest.starts_with("Global\\")) {
    rest.remove_prefix(7);
    space = "global";
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : rest) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 0x0F]);
  }
  const auto folder = standin::standin_root() / "kernel-objects" / space;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder / (hex.empty() ? std::string("-") : hex);
}

int open_file(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// The code Windows gives for what kept an object's file from being made.
std::uint32_t code_of_errno(int code) {
  switch (code) {
    case EROFS:
      return error_code::write_protect;
    case ENOSPC:
    case EDQUOT:
      return error_code::disk_full;
    default:
      return error_code::access_denied;
  }
}

char read_byte(int fd, off_t at) {
  char value = 0;
  if (::pread(fd, &value, 1, at) != 1) return 0;
  return value;
}

void write_byte(int fd, off_t at, char value) {
  (void)::pwrite(fd, &value, 1, at);
}

// Wakes a waiter when the state file is written, by this process or another.
// Without inotify (a watch limit reached) the wait falls back to polling.
class StateWatch {
 public:
  explicit StateWatch(int state_fd) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0) return;
    const std::string path = "/proc/self/fd/" + std::to_string(state_fd);
    if (::inotify_add_watch(fd_, path.c_str(), IN_MODIFY) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~StateWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  StateWatch(const StateWatch&) = delete;
  StateWatch& operator=(const StateWatch&) = delete;

  bool watching() const { return fd_ >= 0; }

  // Returns once the file was written since the last call, or after `limit`
  // (none: only on a write, or a signal).
  void wait(std::optional<std::chrono::milliseconds> limit) {
    pollfd ready{fd_, POLLIN, 0};
    const int timeout_ms = limit ? static_cast<int>(std::min<std::int64_t>(
                                       limit->count(), std::numeric_limits<int>::max()))
                                 : -1;
    if (::poll(&ready, 1, timeout_ms) > 0) {
      alignas(inotify_event) char drained[4096];
      while (::read(fd_, drained, sizeof drained) > 0) {
      }
    }
  }

 private:
  int fd_;
};

// Holds the object's guard lock for a short look at or change of its state.
class GuardLock {
 public:
  explicit GuardLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~GuardLock() { (void)::flock(fd_, LOCK_UN); }
  GuardLock(const GuardLock&) = delete;
  GuardLock& operator=(const GuardLock&) = delete;

 private:
  int fd_;
};

// One named object as this process sees it; every handle to the name shares it.
struct SharedObject {
  std::string key;
  char kind = 0;
  int guard_fd = -1;
  int handles_fd = -1;  // holds the shared lock; its bytes are the state
  int owner_fd = -1;    // mutexes
  std::size_t handles = 0;
  // Mutex ownership inside this process; guarded by the table's mutex.
  std::optional<std::thread::id> owner;
  std::uint32_t recursion = 0;

  ~SharedObject() {
    for (int fd : {owner_fd, handles_fd, guard_fd}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

class ObjectTable {
 public:
  // Never destroyed: threads still running at exit close their handles
  // after static destructors have begun, and the kernel closes the files.
  static ObjectTable& instance() {
    static ObjectTable* const table = new ObjectTable();
    return *table;
  }

  Win32Result<CreatedKernelObject> create(const std::string& name, char kind, bool open_only,
                                          bool manual_reset, bool initial_state,
                                          bool initial_owner);
  Win32Result<std::uint32_t> wait(KernelHandle handle, std::uint32_t timeout_ms);
  Win32Result<void> release(KernelHandle handle);
  Win32Result<void> set_flag(KernelHandle handle, bool set);
  Win32Result<void> close(KernelHandle handle);
  // A thread that ends owning mutexes abandons them.
  void abandon_for_thread(std::thread::id thread);

 private:
  std::shared_ptr<SharedObject> find_locked(KernelHandle handle, char kind);
  // lock_ held on entry and exit; answers object_0 or abandoned, or timeout.
  std::uint32_t acquire_mutex_locked(std::unique_lock<std::mutex>& lock, SharedObject& object,
                                     std::optional<std::chrono::steady_clock::time_point> deadline);
  KernelHandle add_handle_locked(std::shared_ptr<SharedObject> object);

  std::mutex mutex_;
  std::condition_variable released_;
  // Guarded by mutex_.
  std::map<std::string, std::weak_ptr<SharedObject>> objects_;
  std::map<std::uintptr_t, std::shared_ptr<SharedObject>> handles_;
  std::uintptr_t next_handle_ = first_handle;
};

// Remembers the mutexes the thread owns, so its end abandons them.
struct ThreadOwnership {
  std::set<SharedObject*> owned;
  ~ThreadOwnership() {
    if (!owned.empty()) ObjectTable::instance().abandon_for_thread(std::this_thread::get_id());
  }
};
thread_local ThreadOwnership thread_ownership;

KernelHandle ObjectTable::add_handle_locked(std::shared_ptr<SharedObject> object) {
  const KernelHandle handle{next_handle_};
  next_handle_ += 4;
  ++object->handles;
  handles_[handle.value] = std::move(object);
  return handle;
}

std::shared_ptr<SharedObject> ObjectTable::find_locked(KernelHandle handle, char kind) {
  auto found = handles_.find(handle.value);
  if (found == handles_.end()) return nullptr;
  if (kind != 0 && found->second->kind != kind) return nullptr;
  return found->second;
}

Win32Result<CreatedKernelObject> ObjectTable::create(const std::string& name, char kind,
                                                     bool open_only, bool manual_reset,
                                                     bool initial_state, bool initial_owner) {
  const std::filesystem::path stem = object_stem(name);
  const std::string key = stem.string();
  std::unique_lock lock(mutex_);
  std::shared_ptr<SharedObject> object;
  bool existed = false;
  if (auto found = objects_.find(key); found != objects_.end()) object = found->second.lock();
  if (object) {
    if (object->kind != kind) return win32_fail(error_code::invalid_handle);
    existed = true;
  } else {
    object = std::make_shared<SharedObject>();
    object->key = key;
    object->guard_fd = open_file(stem.string() + ".guard");
    object->handles_fd = open_file(stem.string() + ".handles");
    if (object->guard_fd < 0 || object->handles_fd < 0) return win32_fail(code_of_errno(errno));
    GuardLock guard(object->guard_fd);
    if (::flock(object->handles_fd, LOCK_EX | LOCK_NB) == 0) {
      // Nobody holds a handle: the name is free.
      if (open_only) return win32_fail(error_code::file_not_found);
      write_byte(object->handles_fd, 0, kind);
      write_byte(object->handles_fd, flag_offset, kind == event_kind && initial_state ? 1 : 0);
      write_byte(object->handles_fd, manual_offset, manual_reset ? 1 : 0);
    } else {
      existed = true;
    }
    (void)::flock(object->handles_fd, LOCK_SH);
    const char stored = read_byte(object->handles_fd, 0);
    object->kind = stored;
    if (stored != kind)
      return win32_fail(existed ? error_code::invalid_handle : error_code::access_denied);
    if (kind == mutex_kind) {
      object->owner_fd = open_file(stem.string() + ".owner");
      if (object->owner_fd < 0) return win32_fail(code_of_errno(errno));
    }
    objects_[key] = object;
  }
  const KernelHandle handle = add_handle_locked(object);
  // As CreateMutexW: a name already taken opens the mutex without waiting for it.
  if (kind == mutex_kind && initial_owner && !existed)
    (void)acquire_mutex_locked(lock, *object, std::nullopt);
  return CreatedKernelObject{handle, existed};
}

std::uint32_t ObjectTable::acquire_mutex_locked(
    std::unique_lock<std::mutex>& lock, SharedObject& object,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  const auto self = std::this_thread::get_id();
  if (object.owner == self) {
    ++object.recursion;
    return wait_result::object_0;
  }
  while (true) {
    if (!object.owner) {
      // Free inside this process; take it from the other processes.
      if (::flock(object.owner_fd, LOCK_EX | LOCK_NB) == 0) {
        bool abandoned = false;
        {
          GuardLock guard(object.guard_fd);
          abandoned = read_byte(object.handles_fd, flag_offset) != 0;
          write_byte(object.handles_fd, flag_offset, 1);
        }
        object.owner = self;
        object.recursion = 1;
        thread_ownership.owned.insert(&object);
        return abandoned ? wait_result::abandoned : wait_result::object_0;
      }
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return wait_result::timeout;
    auto next = std::chrono::steady_clock::now() + poll_interval_ms;
    if (deadline && *deadline < next) next = *deadline;
    released_.wait_until(lock, next);
  }
}

Win32Result<std::uint32_t> ObjectTable::wait(KernelHandle handle, std::uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  auto object = find_locked(handle, 0);
  if (!object) return win32_fail(error_code::invalid_handle);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeout_ms != infinite_wait_ms)
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (object->kind == mutex_kind) return acquire_mutex_locked(lock, *object, deadline);
  // Watching starts before the first look, so a write after it wakes the wait.
  StateWatch watch(object->handles_fd);
  while (true) {
    {
      GuardLock guard(object->guard_fd);
      if (read_byte(object->handles_fd, flag_offset) != 0) {
        if (read_byte(object->handles_fd, manual_offset) == 0)
          write_byte(object->handles_fd, flag_offset, 0);
        return wait_result::object_0;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (deadline && now >= *deadline) return wait_result::timeout;
    if (watch.watching()) {
      // The watch began before the look above, so a write after it is not
      // missed: without a deadline the wait sleeps until one comes.
      std::optional<std::chrono::milliseconds> limit;
      if (deadline) limit = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
      lock.unlock();
      watch.wait(limit);
      lock.lock();
      continue;
    }
    auto next = now + poll_interval_ms;
    if (deadline && *deadline < next) next = *deadline;
    released_.wait_until(lock, next);
  }
}

Win32Result<void> ObjectTable::release(KernelHandle handle) {
  std::lock_guard lock(mutex_);
  auto object = find_locked(handle, mutex_kind);
  if (!object) return win32_fail(error_code::invalid_handle);
  if (object->owner != std::this_thread::get_id()) return win32_fail(error_code::not_owner);
  if (--object->recursion > 0) return {};
  {
    GuardLock guard(object->guard_fd);
    write_byte(object->handles_fd, flag_offset, 0);
  }
  object->owner.reset();
  thread_ownership.owned.erase(object.get());
  (void)::flock(object->owner_fd, LOCK_UN);
  released_.notify_all();
  return {};
}

Win32Result<void> ObjectTable::set_flag(KernelHandle handle, bool set) {
  std::lock_guard lock(mutex_);
  auto object = find_locked(handle, event_kind);
  if (!object) return win32_fail(error_code::invalid_handle);
  {
    GuardLock guard(object->guard_fd);
    write_byte(object->handles_fd, flag_offset, set ? 1 : 0);
  }
  released_.notify_all();
  return {};
}

Win32Result<void> ObjectTable::close(KernelHandle handle) {
  std::shared_ptr<SharedObject> last;
  {
    std::lock_guard lock(mutex_);
    auto found = handles_.find(handle.value);
    if (found == handles_.end()) return win32_fail(error_code::invalid_handle);
    auto object = found->second;
    handles_.erase(found);
    if (--object->handles == 0) {
      // The process's last handle: its share of the object goes (an owned
      // mutex stays marked, so it is abandoned to the next owner).
      if (object->owner) {
        object->owner.reset();
        (void)::flock(object->owner_fd, LOCK_UN);
      }
      objects_.erase(object->key);
      last = std::move(object);
    }
  }
  released_.notify_all();
  return {};  // last closes its files (and drops its locks) here
}

void ObjectTable::abandon_for_thread(std::thread::id thread) {
  std::lock_guard lock(mutex_);
  for (auto& [value, object] : handles_) {
    if (object->owner == thread) {
      // The mark stays set: whoever acquires next sees it abandoned.
      object->owner.reset();
      object->recursion = 0;
      (void)::flock(object->owner_fd, LOCK_UN);
    }
  }
  released_.notify_all();
}

}  // namespace

Win32Result<CreatedKernelObject> create_mutex(const std::string& name, bool initial_owner) {
  if (auto fault = current_fault("CreateMutexW")) return win32_fail(fault->code);
  return ObjectTable::instance().create(name, mutex_kind, false, false, false, initial_owner);
}

Win32Result<KernelHandle> open_mutex(const std::string& name) {
  if (auto fault = current_fault("OpenMutexW")) return win32_fail(fault->code);
  auto opened = TRY(ObjectTable::instance().create(name, mutex_kind, true, false, false, false));
  return opened.handle;
}

Win32Result<void> release_mutex(KernelHandle mutex) {
  if (auto fault = current_fault("ReleaseMutex")) return win32_fail(fault->code);
  return ObjectTable::instance().release(mutex);
}

Win32Result<CreatedKernelObject> create_event(const std::string& name, bool manual_reset,
                                              bool initial_state) {
  if (auto fault = current_fault("CreateEventW")) return win32_fail(fault->code);
  return ObjectTable::instance().create(name, event_kind, false, manual_reset, initial_state,
                                        false);
}

void SecurityDescriptor::release() {
  value_ = 0;
}

Win32Result<SecurityDescriptor> security_descriptor_from_sddl(const std::string& sddl) {
  if (auto fault = current_fault("ConvertStringSecurityDescriptorToSecurityDescriptorW"))
    return win32_fail(fault->code);
  // ERROR_INVALID_PARAMETER for a text that is no SDDL at all.
  if (sddl.empty() || sddl.find(':') == std::string::npos)
    return win32_fail(error_code::invalid_parameter);
  return SecurityDescriptor(1);
}

Win32Result<CreatedKernelObject> create_event_secured(const std::string& name, bool manual_reset,
                                                      bool initial_state,
                                                      const SecurityDescriptor& descriptor) {
  if (descriptor.value() == 0) return win32_fail(error_code::invalid_parameter);
  return create_event(name, manual_reset, initial_state);
}

core::Result<std::string, UserSidFailure> current_process_user_sid() {
  if (auto fault = current_fault("OpenProcessToken"))
    return std::unexpected(UserSidFailure{UserSidStep::open_token, fault->code});
  if (auto fault = current_fault("GetTokenInformation"))
    return std::unexpected(UserSidFailure{UserSidStep::query_token, fault->code});
  if (auto fault = current_fault("ConvertSidToStringSidW"))
    return std::unexpected(UserSidFailure{UserSidStep::format_sid, fault->code});
  // The user's real id stands in for the relative id of a local account.
  return "S-1-5-21-1000000000-1000000000-1000000000-" + std::to_string(::getuid());
}

Win32Result<KernelHandle> open_event(const std::string& name) {
  if (auto fault = current_fault("OpenEventW")) return win32_fail(fault->code);
  auto opened = TRY(ObjectTable::instance().create(name, event_kind, true, false, false, false));
  return opened.handle;
}

Win32Result<void> set_event(KernelHandle event) {
  if (auto fault = current_fault("SetEvent")) return win32_fail(fault->code);
  return ObjectTable::instance().set_flag(event, true);
}

Win32Result<void> reset_event(KernelHandle event) {
  if (auto fault = current_fault("ResetEvent")) return win32_fail(fault->code);
  return ObjectTable::instance().set_flag(event, false);
}

Win32Result<std::uint32_t> wait_for_single_object(KernelHandle handle, std::uint32_t timeout_ms) {
  if (auto fault = current_fault("WaitForSingleObject")) return win32_fail(fault->code);
  return ObjectTable::instance().wait(handle, timeout_ms);
}

Win32Result<void> close_handle(KernelHandle handle) {
  if (auto fault = current_fault("CloseHandle")) return win32_fail(fault->code);
  return ObjectTable::instance().close(handle);
}

core::Status check_named_object_store() {
  const std::filesystem::path folder = standin::standin_root() / "kernel-objects" / "session";
  const auto failed = [&folder](int code) -> core::Status {
    return core::fail(std::string(named_object_store_failure_text) + folder.string() + ": " +
                      std::error_code(code, std::generic_category()).message() + " (os error " +
                      std::to_string(code) + ")");
  };
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return failed(made.value());
  // A file that is never linked in: the folder takes new files, and none is left.
  const int probe = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    return {};
  }
  // A file system without unnamed files says nothing about writing.
  if (errno == EOPNOTSUPP || errno == EISDIR) return {};
  return failed(errno);
}

}  // namespace platform
