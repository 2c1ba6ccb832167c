#include "src/platform/windows/last_error.h"

#include <windows.h>

#include <string>

#include "src/platform/windows/wide.h"

namespace platform::windows {

core::OsError windows_error(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message(buffer ? buffer : L"", buffer ? length : 0);
  if (buffer) ::LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) message = L"Unknown error";
  return core::OsError{static_cast<int>(code), from_wide(message)};
}

core::OsError last_windows_error() {
  return windows_error(::GetLastError());
}

std::unexpected<Win32Error> last_error() {
  return std::unexpected(Win32Error{static_cast<std::uint32_t>(::GetLastError())});
}

}  // namespace platform::windows
