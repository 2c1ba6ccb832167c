#include "src/platform/new_file.h"

#include <windows.h>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/native_handles.h"

namespace platform {

using windows::last_windows_error;

namespace {
using windows::closed_file_handle;
using windows::to_handle;
}  // namespace

NewFile::NewFile(NewFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = closed_file_handle;
}

NewFile::~NewFile() {
  if (handle_ != closed_file_handle) ::CloseHandle(to_handle(handle_));
}

core::Result<void, core::OsError> NewFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!::WriteFile(to_handle(handle_), bytes.data(), chunk, &wrote, nullptr))
      return core::fail(last_windows_error());
    if (wrote == 0) return core::fail(core::OsError{0, "failed to write whole buffer"});
    bytes = bytes.subspan(wrote);
  }
  return {};
}

core::Result<void, core::OsError> NewFile::flush_to_disk() {
  if (!::FlushFileBuffers(to_handle(handle_))) return core::fail(last_windows_error());
  return {};
}

core::Result<void, core::OsError> NewFile::close() {
  if (handle_ == closed_file_handle) return {};
  HANDLE handle = to_handle(handle_);
  handle_ = closed_file_handle;
  if (!::CloseHandle(handle)) return core::fail(last_windows_error());
  return {};
}

core::Result<NewFile, core::OsError> open_new_file(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return core::fail(last_windows_error());
  return NewFile(reinterpret_cast<std::intptr_t>(file));
}

core::Result<FileIdentity, core::OsError> file_identity(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return core::fail(last_windows_error());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = ::GetFileInformationByHandle(file, &info) != FALSE;
  const core::OsError error = read ? core::OsError{} : last_windows_error();
  ::CloseHandle(file);
  if (!read) return core::fail(error);
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace platform
