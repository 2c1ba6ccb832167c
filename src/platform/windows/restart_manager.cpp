#include "src/platform/restart_manager.h"

#include <windows.h>
#include <restartmanager.h>

#include "src/platform/windows/wide.h"

namespace platform {

namespace {

std::unexpected<Win32Error> restart_manager_failure(DWORD code) {
  return std::unexpected(Win32Error{static_cast<std::uint32_t>(code)});
}

}  // namespace

Win32Result<RestartManagerSession> RestartManagerSession::start() {
  DWORD handle = 0;
  // The 32-character session key and its terminator, zero-filled.
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  const DWORD result = ::RmStartSession(&handle, 0, key);
  if (result != ERROR_SUCCESS) return restart_manager_failure(result);
  return RestartManagerSession(handle);
}

RestartManagerSession::RestartManagerSession(RestartManagerSession&& other) noexcept
    : handle_(other.handle_), open_(std::exchange(other.open_, false)) {}

RestartManagerSession::~RestartManagerSession() {
  if (open_) (void)::RmEndSession(handle_);
}

Win32Result<void> RestartManagerSession::register_file(const std::string& path) {
  const std::wstring wide = windows::to_wide(path);
  LPCWSTR files[] = {wide.c_str()};
  const DWORD result = ::RmRegisterResources(handle_, 1, files, 0, nullptr, 0, nullptr);
  if (result != ERROR_SUCCESS) return restart_manager_failure(result);
  return {};
}

Win32Result<std::uint32_t> RestartManagerSession::affected_count() {
  UINT needed = 0;
  UINT count = 0;
  DWORD reasons = 0;
  const DWORD result = ::RmGetList(handle_, &needed, &count, nullptr, &reasons);
  if (result != ERROR_SUCCESS) return restart_manager_failure(result);
  return static_cast<std::uint32_t>(needed);
}

Win32Result<void> RestartManagerSession::shutdown() {
  const DWORD result = ::RmShutdown(handle_, 0, nullptr);
  if (result != ERROR_SUCCESS) return restart_manager_failure(result);
  return {};
}

Win32Result<void> RestartManagerSession::end() {
  open_ = false;
  const DWORD result = ::RmEndSession(handle_);
  if (result != ERROR_SUCCESS) return restart_manager_failure(result);
  return {};
}

}  // namespace platform
