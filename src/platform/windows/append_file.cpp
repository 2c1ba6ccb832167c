#include "src/platform/append_file.h"

#include <windows.h>

#include <algorithm>

#include "src/platform/windows/last_error.h"

namespace platform {

core::Result<void, core::OsError> create_new_file(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return core::fail(windows::last_windows_error());
  ::CloseHandle(file);
  return {};
}

core::Result<void, AppendError> append_to_file(const std::filesystem::path& path,
                                               std::string_view bytes) {
  // FILE_APPEND_DATA alone makes every write land at the current end.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return core::fail(AppendError{AppendStep::open, windows::last_windows_error()});
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD done = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    if (!::WriteFile(file, bytes.data() + written, chunk, &done, nullptr)) {
      const core::OsError error = windows::last_windows_error();
      ::CloseHandle(file);
      return core::fail(AppendError{AppendStep::write, error});
    }
    if (done == 0) {
      ::CloseHandle(file);
      return core::fail(
          AppendError{AppendStep::write, core::OsError{0, "failed to write whole buffer"}});
    }
    written += done;
  }
  ::CloseHandle(file);
  return {};
}

}  // namespace platform
