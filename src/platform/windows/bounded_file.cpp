#include "src/platform/bounded_file.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "src/platform/windows/last_error.h"

namespace platform {

namespace {

HANDLE bounded_handle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

core::Result<BoundedFile, BoundedReadError> BoundedFile::open(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
  // Without backup semantics a folder does not open; links are followed.
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A folder refuses the open itself (access denied), as it refuses any read.
  if (handle == INVALID_HANDLE_VALUE)
    return core::fail(BoundedReadError::system_failure(windows::last_windows_error()));
  const auto refuse = [&](BoundedReadError error) {
    ::CloseHandle(handle);
    return core::fail(std::move(error));
  };
  // A console, a pipe or a mailslot is no disk file.
  if (::GetFileType(handle) != FILE_TYPE_DISK)
    return refuse(BoundedReadError::refusal(BoundedReadFailure::not_a_file, max_bytes));
  BY_HANDLE_FILE_INFORMATION data{};
  // A raw volume or disk answers no file information.
  if (!::GetFileInformationByHandle(handle, &data))
    return refuse(BoundedReadError::refusal(BoundedReadFailure::not_a_file, max_bytes));
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return refuse(BoundedReadError::refusal(BoundedReadFailure::not_a_file, max_bytes));
  const std::uint64_t size =
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (size > max_bytes)
    return refuse(BoundedReadError::refusal(BoundedReadFailure::too_large, max_bytes));
  const FileIdentity identity{
      data.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow};
  return BoundedFile(reinterpret_cast<std::intptr_t>(handle), identity, size, max_bytes,
                     data.nNumberOfLinks);
}

void BoundedFile::close_handle(std::intptr_t handle) {
  ::CloseHandle(bounded_handle(handle));
}

core::Result<std::filesystem::path, core::OsError> BoundedFile::final_path() const {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(bounded_handle(handle_), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return core::fail(windows::last_windows_error());
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(length + 1);  // the length asked for, with its terminator
  }
}

core::Result<std::size_t, core::OsError> BoundedFile::read_some(char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(bounded_handle(handle_), buffer, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return core::fail(windows::last_windows_error());
  }
  return static_cast<std::size_t>(got);
}

}  // namespace platform
