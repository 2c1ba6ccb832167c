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

BoundedReadError system_error(core::OsError os) {
  return {BoundedReadFailure::system, std::move(os), 0};
}

BoundedReadError refusal(BoundedReadFailure failure, std::uint64_t max_bytes) {
  return {failure, {}, max_bytes};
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
    return core::fail(system_error(windows::last_windows_error()));
  const auto refuse = [&](BoundedReadError error) {
    ::CloseHandle(handle);
    return core::fail(std::move(error));
  };
  // A console, a pipe or a mailslot is no disk file.
  if (::GetFileType(handle) != FILE_TYPE_DISK)
    return refuse(refusal(BoundedReadFailure::not_a_file, max_bytes));
  BY_HANDLE_FILE_INFORMATION data{};
  // A raw volume or disk answers no file information.
  if (!::GetFileInformationByHandle(handle, &data))
    return refuse(refusal(BoundedReadFailure::not_a_file, max_bytes));
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return refuse(refusal(BoundedReadFailure::not_a_file, max_bytes));
  const std::uint64_t size =
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (size > max_bytes) return refuse(refusal(BoundedReadFailure::too_large, max_bytes));
  const FileIdentity identity{
      data.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow};
  return BoundedFile(reinterpret_cast<std::intptr_t>(handle), identity, size, max_bytes);
}

BoundedFile::BoundedFile(BoundedFile&& other) noexcept
    : handle_(other.handle_),
      identity_(other.identity_),
      size_at_open_(other.size_at_open_),
      max_bytes_(other.max_bytes_),
      read_bytes_(other.read_bytes_) {
  other.handle_ = -1;
}

BoundedFile& BoundedFile::operator=(BoundedFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(bounded_handle(handle_));
    handle_ = other.handle_;
    identity_ = other.identity_;
    size_at_open_ = other.size_at_open_;
    max_bytes_ = other.max_bytes_;
    read_bytes_ = other.read_bytes_;
    other.handle_ = -1;
  }
  return *this;
}

BoundedFile::~BoundedFile() {
  if (handle_ != -1) ::CloseHandle(bounded_handle(handle_));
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

core::Result<std::size_t, BoundedReadError> BoundedFile::read(char* buffer, std::size_t size) {
  // One byte past the limit is enough to know the file is over it.
  const std::uint64_t allowed = max_bytes_ - std::min(read_bytes_, max_bytes_) + 1;
  const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>({size, allowed, 1u << 30}));
  DWORD got = 0;
  if (!::ReadFile(bounded_handle(handle_), buffer, want, &got, nullptr)) {
    if (::GetLastError() != ERROR_HANDLE_EOF)
      return core::fail(system_error(windows::last_windows_error()));
    got = 0;
  }
  read_bytes_ += got;
  if (read_bytes_ > max_bytes_)
    return core::fail(refusal(BoundedReadFailure::too_large, max_bytes_));
  return static_cast<std::size_t>(got);
}

}  // namespace platform
