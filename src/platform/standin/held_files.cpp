#include "src/platform/held_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/standin/errno_error.h"
#include "src/platform/standin/file_handle.h"

namespace platform {

namespace {

core::Result<int, core::OsError> open_nofollow(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ELOOP) {
    // The name is a link: hold the link itself, so info() can say so.
    fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) return core::fail(standin::last_errno_error());
  return fd;
}

}  // namespace

core::Result<HeldFile, core::OsError> HeldFile::open_folder(const std::filesystem::path& path) {
  const int fd = TRY(open_nofollow(path, O_DIRECTORY));
  return HeldFile(fd);
}

core::Result<HeldFile, core::OsError> HeldFile::open_file(const std::filesystem::path& path) {
  const int fd = TRY(open_nofollow(path, 0));
  return HeldFile(fd);
}

HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = standin::closed_file_handle;
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != standin::closed_file_handle) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = standin::closed_file_handle;
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (handle_ != standin::closed_file_handle) ::close(static_cast<int>(handle_));
}

core::Result<HeldFileInfo, core::OsError> HeldFile::info() const {
  struct stat status {};
  if (::fstat(static_cast<int>(handle_), &status) != 0)
    return core::fail(standin::last_errno_error());
  HeldFileInfo out;
  out.identity = {static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino)};
  out.size_bytes = static_cast<std::uint64_t>(status.st_size);
  out.is_directory = S_ISDIR(status.st_mode);
  out.is_link = S_ISLNK(status.st_mode);
  return out;
}

core::Result<std::string, core::OsError> HeldFile::read_all(std::uint64_t capacity) const {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(capacity));
  char buffer[64 * 1024];
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(static_cast<int>(handle_), buffer, sizeof buffer, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return core::fail(standin::last_errno_error());
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
}

IdentifiedRemoval remove_identified_file(const std::filesystem::path& path,
                                         const FileIdentity& identity) {
  auto held = HeldFile::open_file(path);
  if (!held) return IdentifiedRemoval::unopenable;
  auto info = held->info();
  if (!info) return IdentifiedRemoval::unreadable;
  if (info->is_directory || info->is_link) return IdentifiedRemoval::not_a_plain_file;
  if (info->identity != identity) return IdentifiedRemoval::other_file;
  // POSIX deletes by name only; the name is checked once more right before.
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0) return IdentifiedRemoval::unreadable;
  if (FileIdentity{static_cast<std::uint64_t>(now.st_dev),
                   static_cast<std::uint64_t>(now.st_ino)} != identity)
    return IdentifiedRemoval::other_file;
  if (::unlink(path.c_str()) != 0) return IdentifiedRemoval::undeletable;
  return IdentifiedRemoval::removed;
}

core::Result<void, core::OsError> remove_file_even_read_only(const std::filesystem::path& path) {
  // A file's own mode does not stop its removal here, and a folder refuses unlink.
  if (::unlink(path.c_str()) != 0) return core::fail(standin::last_errno_error());
  return {};
}

}  // namespace platform
