#include "src/platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/standin/errno_error.h"
#include "src/platform/standin/file_handle.h"

namespace platform {

using standin::last_errno_error;

NewFile::NewFile(NewFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = standin::closed_file_handle;
}

NewFile::~NewFile() {
  if (handle_ != standin::closed_file_handle) ::close(static_cast<int>(handle_));
}

core::Result<void, core::OsError> NewFile::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return core::fail(last_errno_error());
    }
    if (wrote == 0) return core::fail(core::OsError{0, "failed to write whole buffer"});
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return {};
}

core::Result<void, core::OsError> NewFile::flush_to_disk() {
  if (::fsync(static_cast<int>(handle_)) != 0) return core::fail(last_errno_error());
  return {};
}

core::Result<void, core::OsError> NewFile::close() {
  if (handle_ == standin::closed_file_handle) return {};
  const int fd = static_cast<int>(handle_);
  handle_ = standin::closed_file_handle;
  if (::close(fd) != 0) return core::fail(last_errno_error());
  return {};
}

core::Result<NewFile, core::OsError> open_new_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return core::fail(last_errno_error());
  return NewFile(fd);
}

core::Result<FileIdentity, core::OsError> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return core::fail(last_errno_error());
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace platform
