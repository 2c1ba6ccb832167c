#include "src/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/standin/errno_error.h"

namespace platform {

namespace {

// Runs the test hook for a step, then the system call.
template <class Call>
std::optional<core::OsError> run_step(const AtomicWriteOptions& options, AtomicWriteStep step,
                                      Call&& call) {
  if (options.inject_failure) {
    if (auto injected = options.inject_failure(step)) return injected;
  }
  return call();
}

std::optional<core::OsError> write_temp_file_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return standin::last_errno_error();
    }
    // A regular file that takes nothing is out of space in all but name.
    if (written == 0) return standin::errno_error(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::optional<core::OsError> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return standin::last_errno_error();
  std::optional<core::OsError> failure;
  if (::fsync(fd) != 0) failure = standin::last_errno_error();
  ::close(fd);
  return failure;
}

}  // namespace

core::Result<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes,
                                                           const AtomicWriteOptions& options) {
  const bool unique = options.temporary_path.empty();
  const std::filesystem::path temporary =
      unique ? unique_temporary_path(target) : options.temporary_path;
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  int fd = -1;
  bool created = false;

  auto failed = [&](AtomicWriteStep step, core::OsError error) {
    if (fd >= 0) ::close(fd);
    // A fresh name that failed to open left nothing; a given name may hold a
    // stale file, which goes too.
    if (created || !unique) ::unlink(temporary.c_str());
    return core::fail(AtomicWriteError{step, target, temporary, std::move(error)});
  };

  const mode_t mode = options.user_only ? 0600 : 0666;
  if (auto error = run_step(
          options, AtomicWriteStep::create_temporary, [&]() -> std::optional<core::OsError> {
            const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (unique ? O_EXCL : O_TRUNC);
            fd = ::open(temporary.c_str(), flags, mode);
            if (fd < 0) return standin::last_errno_error();
            created = true;
            // A truncated stale file keeps its old mode.
            if (options.user_only && ::fchmod(fd, 0600) != 0) return standin::last_errno_error();
            return std::nullopt;
          })) {
    return failed(AtomicWriteStep::create_temporary, *error);
  }

  if (auto error = run_step(options, AtomicWriteStep::write,
                            [&] { return write_temp_file_bytes(fd, bytes); })) {
    return failed(AtomicWriteStep::write, *error);
  }

  if (auto error = run_step(options, AtomicWriteStep::flush, [&]() -> std::optional<core::OsError> {
        if (::fsync(fd) != 0) return standin::last_errno_error();
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0) return standin::last_errno_error();
        return std::nullopt;
      })) {
    return failed(AtomicWriteStep::flush, *error);
  }

  if (auto error =
          run_step(options, AtomicWriteStep::replace, [&]() -> std::optional<core::OsError> {
            if (::rename(temporary.c_str(), target.c_str()) != 0)
              return standin::last_errno_error();
            return std::nullopt;
          })) {
    return failed(AtomicWriteStep::replace, *error);
  }

  if (auto error =
          run_step(options, AtomicWriteStep::sync_folder, [&] { return sync_folder(folder); })) {
    // The rename is done: nothing of ours is left to remove.
    return core::fail(AtomicWriteError{AtomicWriteStep::sync_folder, target, temporary, *error});
  }
  return {};
}

}  // namespace platform
