#include "src/platform/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "src/platform/standin/errno_error.h"

namespace platform {

core::Result<BoundedFile, BoundedReadError> BoundedFile::open(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
  // Looked at before opening: opening a device can itself do something (a
  // tape rewinds, a terminal becomes the controlling one).
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0)
    return core::fail(BoundedReadError::system_failure(standin::last_errno_error()));
  // A folder is refused as the system refuses reading one.
  if (S_ISDIR(before.st_mode))
    return core::fail(BoundedReadError::system_failure(standin::errno_error(EISDIR)));
  if (!S_ISREG(before.st_mode))
    return core::fail(BoundedReadError::refusal(BoundedReadFailure::not_a_file, max_bytes));
  int fd;
  // Non-blocking, so a pipe put in the file's place meanwhile cannot hold the open.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return core::fail(BoundedReadError::system_failure(standin::last_errno_error()));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const core::OsError error = standin::last_errno_error();
    ::close(fd);
    return core::fail(BoundedReadError::system_failure(error));
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    return core::fail(BoundedReadError::refusal(BoundedReadFailure::not_a_file, max_bytes));
  }
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size > max_bytes) {
    ::close(fd);
    return core::fail(BoundedReadError::refusal(BoundedReadFailure::too_large, max_bytes));
  }
  // Reads of a plain file block as they always do.
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const FileIdentity identity{static_cast<std::uint64_t>(opened.st_dev),
                              static_cast<std::uint64_t>(opened.st_ino)};
  return BoundedFile(fd, identity, size, max_bytes, static_cast<std::uint64_t>(opened.st_nlink));
}

void BoundedFile::close_handle(std::intptr_t handle) {
  ::close(static_cast<int>(handle));
}

core::Result<std::filesystem::path, core::OsError> BoundedFile::final_path() const {
  const std::string link = "/proc/self/fd/" + std::to_string(handle_);
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (length < 0) return core::fail(standin::last_errno_error());
  if (static_cast<std::size_t>(length) == sizeof buffer)
    return core::fail(standin::errno_error(ENAMETOOLONG));
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length)));
}

core::Result<std::size_t, core::OsError> BoundedFile::read_some(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return core::fail(standin::last_errno_error());
  }
}

}  // namespace platform
