#include "src/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "src/platform/standin/errno_error.h"

namespace platform {

using standin::errno_error;
using standin::last_errno_error;

namespace {

std::int64_t unix_ms(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

}  // namespace

core::Result<std::string, core::OsError> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail(last_errno_error());
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const core::OsError error = last_errno_error();
      ::close(fd);
      return core::fail(error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

core::Result<void, core::OsError> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return core::fail(last_errno_error());
  return {};
}

core::Result<FileMetadata, core::OsError> file_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return core::fail(last_errno_error());
  return FileMetadata{S_ISDIR(info.st_mode), S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                      unix_ms(info.st_mtim)};
}

core::Result<bool, core::OsError> path_exists(const std::filesystem::path& path) {
  auto metadata = file_metadata(path);
  if (metadata) return true;
  if (is_not_found(metadata.error())) return false;
  return core::fail(metadata.error());
}

core::Result<std::vector<FolderEntry>, core::OsError> list_folder(const std::filesystem::path& path) {
  DIR* folder = ::opendir(path.c_str());
  if (!folder) return core::fail(last_errno_error());
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(folder);
    if (!entry) {
      if (errno != 0) {
        const core::OsError error = last_errno_error();
        ::closedir(folder);
        return core::fail(error);
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
      }
    }
    entries.push_back(FolderEntry{std::filesystem::path(name), type == DT_DIR, type == DT_REG, type == DT_LNK});
  }
  ::closedir(folder);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name.native() < b.name.native(); });
  return entries;
}

core::Result<void, core::OsError> create_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return core::fail(last_errno_error());
  return {};
}

core::Result<void, core::OsError> create_folder_all(const std::filesystem::path& path) {
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  const int code = errno;
  if (code == EEXIST) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return core::fail(errno_error(EEXIST));
  }
  if (code != ENOENT || !path.has_relative_path() || path.parent_path() == path) return core::fail(errno_error(code));
  TRY(create_folder_all(path.parent_path()));
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return core::fail(last_errno_error());
  return {};
}

core::Result<void, core::OsError> restrict_to_user(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return core::fail(last_errno_error());
  if (::chmod(path.c_str(), S_ISDIR(info.st_mode) ? 0700 : 0600) != 0) return core::fail(last_errno_error());
  return {};
}

bool is_not_found(const core::OsError& error) { return error.code == ENOENT; }

bool is_already_exists(const core::OsError& error) { return error.code == EEXIST; }

std::string path_text(const std::filesystem::path& path) { return path.native(); }

}  // namespace platform
