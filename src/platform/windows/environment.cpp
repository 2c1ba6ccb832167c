#include "src/platform/environment.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/wide.h"

namespace platform {

using windows::last_windows_error;

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring key = windows::to_wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // 0 means unset, or set to the empty text when no error is recorded.
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small (or grown meanwhile): the length with the terminator comes back.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    return windows::from_wide(value);
  }
}

core::Result<void, core::OsError> set_environment_variable(std::string_view name,
                                                           std::optional<std::string_view> value) {
  const std::wstring key = windows::to_wide(name);
  const std::wstring text = value ? windows::to_wide(*value) : std::wstring();
  if (!::SetEnvironmentVariableW(key.c_str(), value ? text.c_str() : nullptr)) {
    return core::fail(last_windows_error());
  }
  return {};
}

core::Result<std::filesystem::path, core::OsError> local_app_data_folder() {
  if (auto configured = environment_variable("LOCALAPPDATA"); configured && !configured->empty()) {
    return std::filesystem::path(windows::to_wide(*configured));
  }
  PWSTR folder = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  if (FAILED(hr)) {
    ::CoTaskMemFree(folder);  // owed even on failure
    return core::fail(core::OsError{static_cast<int>(hr), "known folder lookup failed"});
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

core::Result<std::filesystem::path, core::OsError> temporary_folder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return core::fail(last_windows_error());
    // A longer path than the buffer: the needed size comes back instead.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(length + 1);
  }
}

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &folder);
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(hr)) path = std::filesystem::path(folder);
  ::CoTaskMemFree(folder);  // owed even on failure
  return path;
}

}  // namespace

std::optional<std::filesystem::path> user_home_folder() {
  return known_folder(FOLDERID_Profile);
}

std::vector<std::filesystem::path> private_system_folders() {
  std::vector<std::filesystem::path> folders;
  const KNOWNFOLDERID* ids[] = {&FOLDERID_Windows, &FOLDERID_RoamingAppData,
                                &FOLDERID_LocalAppData};
  for (const KNOWNFOLDERID* id : ids) {
    if (auto folder = known_folder(*id)) folders.push_back(std::move(*folder));
  }
  return folders;
}

bool holds_private_stores(const std::filesystem::path&) {
  return false;
}

std::uint32_t current_process_id() {
  return ::GetCurrentProcessId();
}

core::Result<std::filesystem::path, core::OsError> current_executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return core::fail(last_windows_error());
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

void set_current_thread_name(std::string_view name) {
  // Looked up at run time: older systems and older import libraries lack it.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description =
      reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set_description) return;
  const std::wstring wide = windows::to_wide(name);
  set_description(::GetCurrentThread(), wide.c_str());
}

}  // namespace platform
