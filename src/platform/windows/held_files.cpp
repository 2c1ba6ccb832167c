#include "src/platform/held_files.h"

#include <windows.h>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/native_handles.h"

namespace platform {

using windows::last_windows_error;

namespace {

using windows::closed_file_handle;
using windows::to_handle;

HeldFileInfo info_of(const BY_HANDLE_FILE_INFORMATION& info) {
  HeldFileInfo out;
  out.identity = {info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  out.size_bytes = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return out;
}

}  // namespace

core::Result<HeldFile, core::OsError> HeldFile::open_folder(const std::filesystem::path& path) {
  HANDLE folder = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return core::fail(last_windows_error());
  return HeldFile(reinterpret_cast<std::intptr_t>(folder));
}

core::Result<HeldFile, core::OsError> HeldFile::open_file(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return core::fail(last_windows_error());
  return HeldFile(reinterpret_cast<std::intptr_t>(file));
}

HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = closed_file_handle;
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != closed_file_handle) ::CloseHandle(to_handle(handle_));
    handle_ = other.handle_;
    other.handle_ = closed_file_handle;
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (handle_ != closed_file_handle) ::CloseHandle(to_handle(handle_));
}

core::Result<HeldFileInfo, core::OsError> HeldFile::info() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(to_handle(handle_), &info))
    return core::fail(last_windows_error());
  return info_of(info);
}

core::Result<std::string, core::OsError> HeldFile::read_all(std::uint64_t capacity) const {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(capacity));
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(to_handle(handle_), start, nullptr, FILE_BEGIN))
    return core::fail(last_windows_error());
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(to_handle(handle_), buffer, sizeof buffer, &got, nullptr))
      return core::fail(last_windows_error());
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

IdentifiedRemoval remove_identified_file(const std::filesystem::path& path,
                                         const FileIdentity& identity) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return IdentifiedRemoval::unopenable;
  BY_HANDLE_FILE_INFORMATION info{};
  IdentifiedRemoval outcome = IdentifiedRemoval::removed;
  if (!::GetFileInformationByHandle(file, &info)) {
    outcome = IdentifiedRemoval::unreadable;
  } else if (const HeldFileInfo held = info_of(info); held.is_directory || held.is_link) {
    outcome = IdentifiedRemoval::not_a_plain_file;
  } else if (held.identity != identity) {
    outcome = IdentifiedRemoval::other_file;
  } else {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
      outcome = IdentifiedRemoval::undeletable;
  }
  // The file goes when this last handle closes.
  ::CloseHandle(file);
  return outcome;
}

core::Result<void, core::OsError> remove_file_even_read_only(const std::filesystem::path& path) {
  if (::DeleteFileW(path.c_str())) return {};
  const core::OsError refused = last_windows_error();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (refused.code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return core::fail(refused);
  if (!::SetFileAttributesW(path.c_str(),
                            attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
    return core::fail(last_windows_error());
  if (!::DeleteFileW(path.c_str())) return core::fail(last_windows_error());
  return {};
}

}  // namespace platform
