// The processes port on kernel32, advapi32 and version.dll.
#include "src/platform/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <utility>
#include <vector>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/token_sid.h"
#include "src/platform/windows/wide.h"

namespace platform {

namespace {

using windows::last_error;

HANDLE native_of(const ProcessHandle& process) {
  return reinterpret_cast<HANDLE>(process.native());
}

// The version resource's root block names its fixed part "\".
constexpr wchar_t fixed_file_info_block[] = L"\\";

}  // namespace

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : native_(std::exchange(other.native_, 0)), process_id_(std::exchange(other.process_id_, 0)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (native_ != 0) CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = std::exchange(other.native_, 0);
    process_id_ = std::exchange(other.process_id_, 0);
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  if (native_ != 0) CloseHandle(reinterpret_cast<HANDLE>(native_));
}

Win32Result<ProcessHandle> open_process(std::uint32_t access, ProcessId process_id) {
  HANDLE process = OpenProcess(access, FALSE, process_id);
  if (process == nullptr) return last_error();
  return ProcessHandle(reinterpret_cast<std::uintptr_t>(process), process_id);
}

Win32Result<std::string> query_full_process_image_name(const ProcessHandle& process) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (QueryFullProcessImageNameW(native_of(process), 0, buffer.data(), &size)) {
      return windows::from_wide(std::wstring_view(buffer.data(), size));
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 32768) return last_error();
    buffer.resize(buffer.size() * 2);
  }
}

Win32Result<std::uint32_t> get_process_integrity_rid(const ProcessHandle& process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(native_of(process), TOKEN_QUERY, &token)) return last_error();
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) {
    auto error = last_error();
    CloseHandle(token);
    return error;
  }
  std::vector<std::uint8_t> buffer(size);
  if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
    auto error = last_error();
    CloseHandle(token);
    return error;
  }
  CloseHandle(token);
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
  if (count == 0) return std::unexpected(Win32Error{error_code::invalid_parameter});
  return static_cast<std::uint32_t>(*GetSidSubAuthority(label->Label.Sid, count - 1u));
}

Win32Result<FileVersion> get_file_version(const std::string& image_path) {
  const std::wstring path = windows::to_wide(image_path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return last_error();
  std::vector<std::uint8_t> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return last_error();
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!VerQueryValueW(data.data(), fixed_file_info_block, reinterpret_cast<void**>(&fixed),
                      &fixed_size) ||
      fixed == nullptr || fixed_size < sizeof(VS_FIXEDFILEINFO)) {
    return std::unexpected(Win32Error{error_code::not_found});
  }
  return FileVersion{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                     HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
}

Win32Result<std::vector<ProcessEntry>> list_processes() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return last_error();
  std::vector<ProcessEntry> out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    out.push_back(ProcessEntry{entry.th32ProcessID, entry.th32ParentProcessID,
                               windows::from_wide(entry.szExeFile)});
  }
  CloseHandle(snapshot);
  return out;
}

Win32Result<std::uint64_t> get_process_creation_time(const ProcessHandle& process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(native_of(process), &created, &exited, &kernel, &user)) return last_error();
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

Win32Result<void> terminate_process(const ProcessHandle& process, std::uint32_t exit_code) {
  if (!TerminateProcess(native_of(process), exit_code)) return last_error();
  return {};
}

Win32Result<std::uint32_t> wait_for_process(const ProcessHandle& process,
                                            std::uint32_t timeout_ms) {
  const DWORD result = WaitForSingleObject(native_of(process), timeout_ms);
  if (result == WAIT_FAILED) return last_error();
  return static_cast<std::uint32_t>(result);
}

Win32Result<std::uint32_t> get_exit_code_process(const ProcessHandle& process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(native_of(process), &code)) return last_error();
  return static_cast<std::uint32_t>(code);
}

Win32Result<std::uint32_t> process_id_to_session_id(ProcessId process_id) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(process_id, &session)) return last_error();
  return static_cast<std::uint32_t>(session);
}

core::Result<std::string, UserSidFailure> get_process_user_sid(const ProcessHandle& process) {
  return windows::process_token_user_sid(native_of(process));
}

}  // namespace platform
