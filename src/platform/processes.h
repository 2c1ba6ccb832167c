#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/platform/process_token.h"

// Other processes as the desktop Parts look at them: open by id, image path,
// token integrity level, the file-version resource of an image, and the
// process table. Windows: kernel32/advapi32/version; the stand-in: the
// desktop model's processes.
namespace platform {

// Mandatory integrity level RIDs.
inline constexpr std::uint32_t integrity_rid_untrusted = 0x0000;
inline constexpr std::uint32_t integrity_rid_low = 0x1000;
inline constexpr std::uint32_t integrity_rid_medium = 0x2000;
inline constexpr std::uint32_t integrity_rid_medium_plus = 0x2100;
inline constexpr std::uint32_t integrity_rid_high = 0x3000;
inline constexpr std::uint32_t integrity_rid_system = 0x4000;

namespace process_access {
inline constexpr std::uint32_t terminate = 0x0001;
inline constexpr std::uint32_t vm_read = 0x0010;
inline constexpr std::uint32_t query_information = 0x0400;
inline constexpr std::uint32_t query_limited_information = 0x1000;
inline constexpr std::uint32_t synchronize = 0x00100000;
}  // namespace process_access

struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
  std::uint16_t revision = 0;
  auto operator<=>(const FileVersion&) const = default;
};

// An open process; closes itself.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(std::uintptr_t native, ProcessId process_id)
      : native_(native), process_id_(process_id) {}
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ~ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  std::uintptr_t native() const { return native_; }
  ProcessId process_id() const { return process_id_; }
  explicit operator bool() const { return native_ != 0; }

 private:
  std::uintptr_t native_ = 0;
  ProcessId process_id_ = 0;
};

struct ProcessEntry {
  ProcessId process_id = 0;
  ProcessId parent_process_id = 0;
  std::string exe_file{};  // the file name only
};

// Fails with error_code::invalid_parameter for an unknown or ended process and
// error_code::access_denied for one the caller may not open.
Win32Result<ProcessHandle> open_process(std::uint32_t access, ProcessId process_id);
// The full Win32 path of the image (QueryFullProcessImageNameW).
Win32Result<std::string> query_full_process_image_name(const ProcessHandle& process);
// The RID of the token's mandatory label.
Win32Result<std::uint32_t> get_process_integrity_rid(const ProcessHandle& process);
// The fixed file-version of an image; error_code::not_found... when it has none.
Win32Result<FileVersion> get_file_version(const std::string& image_path);
Win32Result<std::vector<ProcessEntry>> list_processes();

// What ending another process of the user needs (the opened handle keeps
// naming the same process even after it ended).
// GetProcessTimes' creation time: the FILETIME as one count of 100 ns units since 1601.
Win32Result<std::uint64_t> get_process_creation_time(const ProcessHandle& process);
// TerminateProcess; the handle needs the terminate right.
Win32Result<void> terminate_process(const ProcessHandle& process, std::uint32_t exit_code);
// WaitForSingleObject on the process: 0 (WAIT_OBJECT_0) once it has ended, 258 (WAIT_TIMEOUT)
// otherwise.
Win32Result<std::uint32_t> wait_for_process(const ProcessHandle& process, std::uint32_t timeout_ms);
// GetExitCodeProcess: still_active (259) while the process runs. The
// stand-in knows the codes of the processes it started itself.
inline constexpr std::uint32_t still_active = 259;
Win32Result<std::uint32_t> get_exit_code_process(const ProcessHandle& process);
// ProcessIdToSessionId: the Windows session the process runs in.
Win32Result<std::uint32_t> process_id_to_session_id(ProcessId process_id);
// The string form of the user SID in the process's token ("S-1-5-21-..."),
// or the step that failed.
core::Result<std::string, UserSidFailure> get_process_user_sid(const ProcessHandle& process);

}  // namespace platform
