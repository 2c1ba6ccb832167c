#include "src/platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/standin/errno_error.h"

namespace platform {

core::Result<void, core::OsError> create_new_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return core::fail(standin::last_errno_error());
  ::close(fd);
  return {};
}

core::Result<void, AppendError> append_to_file(const std::filesystem::path& path,
                                               std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return core::fail(AppendError{AppendStep::open, standin::last_errno_error()});
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (done < 0) {
      if (errno == EINTR) continue;
      const core::OsError error = standin::last_errno_error();
      ::close(fd);
      return core::fail(AppendError{AppendStep::write, error});
    }
    if (done == 0) {
      ::close(fd);
      return core::fail(
          AppendError{AppendStep::write, core::OsError{0, "failed to write whole buffer"}});
    }
    written += static_cast<std::size_t>(done);
  }
  ::close(fd);
  return {};
}

}  // namespace platform
