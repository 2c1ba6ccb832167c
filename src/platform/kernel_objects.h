#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/platform/process_token.h"

// Named kernel objects of the session, seen by every process of the user:
// mutexes (thread-affine, recursive, abandoned when their owner ends) and
// events (manual or auto reset). An object lives while any process holds a
// handle to it. Names are as Windows takes them: "Local\" and no prefix are
// the session's namespace, "Global\" the machine's; names are case-sensitive.
// Windows: kernel32; the stand-in: lock files under the stand-in root, so
// separate processes of the program meet as on Windows.
namespace platform {

struct KernelHandle {
  std::uintptr_t value = 0;
  explicit operator bool() const { return value != 0; }
  auto operator<=>(const KernelHandle&) const = default;
};

// What CreateMutexW / CreateEventW answer: the handle, and whether the name
// was already taken (GetLastError() == ERROR_ALREADY_EXISTS).
struct CreatedKernelObject {
  KernelHandle handle;
  bool already_existed = false;
};

// WaitForSingleObject's answers.
namespace wait_result {
inline constexpr std::uint32_t object_0 = 0x00000000;
inline constexpr std::uint32_t abandoned = 0x00000080;
inline constexpr std::uint32_t timeout = 0x00000102;  // 258
inline constexpr std::uint32_t failed = 0xFFFFFFFF;
}  // namespace wait_result

inline constexpr std::uint32_t infinite_wait_ms = 0xFFFFFFFF;

namespace error_code {
inline constexpr std::uint32_t write_protect = 19;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t not_owner = 288;
}  // namespace error_code

// What check_named_object_store's failure begins with, the folder and the
// system's reason after it.
inline constexpr std::string_view named_object_store_failure_text =
    "named objects cannot be kept in ";

// Whether named objects can be made at all: Windows keeps them in the
// session and always can; the stand-in keeps them as files under its root,
// which a read-only or full disk refuses. Blocks on disk I/O.
core::Status check_named_object_store();

// Fails with ERROR_INVALID_HANDLE when the name belongs to an object of another kind.
Win32Result<CreatedKernelObject> create_mutex(const std::string& name, bool initial_owner);
// ERROR_FILE_NOT_FOUND when no such object exists.
Win32Result<KernelHandle> open_mutex(const std::string& name);
// ERROR_NOT_OWNER unless the calling thread owns it.
Win32Result<void> release_mutex(KernelHandle mutex);

Win32Result<CreatedKernelObject> create_event(const std::string& name, bool manual_reset,
                                              bool initial_state);
// A security descriptor made from an SDDL text
// (ConvertStringSecurityDescriptorToSecurityDescriptorW, revision 1), given
// back to the system (LocalFree) when it goes. The stand-in checks the
// text's shape and keeps no access rules.
class SecurityDescriptor {
 public:
  SecurityDescriptor() = default;
  explicit SecurityDescriptor(std::uintptr_t value) : value_(value) {}
  SecurityDescriptor(SecurityDescriptor&& other) noexcept
      : value_(std::exchange(other.value_, 0)) {}
  SecurityDescriptor& operator=(SecurityDescriptor&& other) noexcept {
    if (this != &other) {
      release();
      value_ = std::exchange(other.value_, 0);
    }
    return *this;
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  ~SecurityDescriptor() { release(); }

  std::uintptr_t value() const { return value_; }

 private:
  void release();
  std::uintptr_t value_ = 0;
};

// A text that does not convert fails with that call's error.
Win32Result<SecurityDescriptor> security_descriptor_from_sddl(const std::string& sddl);
// As create_event, guarded by the descriptor; the handle is not inheritable.
Win32Result<CreatedKernelObject> create_event_secured(const std::string& name, bool manual_reset,
                                                      bool initial_state,
                                                      const SecurityDescriptor& descriptor);
Win32Result<KernelHandle> open_event(const std::string& name);
Win32Result<void> set_event(KernelHandle event);
Win32Result<void> reset_event(KernelHandle event);

// A mutex is acquired (object_0 or abandoned, which also acquires it); an
// auto-reset event is reset by the wait that sees it set. failed sets the
// last error, answered here as the Win32Error.
Win32Result<std::uint32_t> wait_for_single_object(KernelHandle handle, std::uint32_t timeout_ms);

Win32Result<void> close_handle(KernelHandle handle);

// The string form of the user SID in the calling process's token
// ("S-1-5-21-..."), or the step that failed.
core::Result<std::string, UserSidFailure> current_process_user_sid();

}  // namespace platform
