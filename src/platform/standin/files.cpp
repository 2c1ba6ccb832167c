#include "src/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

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
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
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
  return FileMetadata{S_ISDIR(info.st_mode), S_ISREG(info.st_mode),
                      static_cast<std::uint64_t>(info.st_size), unix_ms(info.st_mtim)};
}

core::Result<bool, core::OsError> path_exists(const std::filesystem::path& path) {
  auto metadata = file_metadata(path);
  if (metadata) return true;
  if (is_not_found(metadata.error())) return false;
  return core::fail(metadata.error());
}

core::Result<std::vector<FolderEntry>, core::OsError> list_folder(
    const std::filesystem::path& path) {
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
        type = S_ISDIR(info.st_mode)   ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
               : S_ISLNK(info.st_mode) ? DT_LNK
                                       : 0;
      }
    }
    entries.push_back(
        FolderEntry{std::filesystem::path(name), type == DT_DIR, type == DT_REG, type == DT_LNK});
  }
  ::closedir(folder);
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    return a.name.native() < b.name.native();
  });
  return entries;
}

core::Result<void, core::OsError> create_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return core::fail(last_errno_error());
  return {};
}

core::Result<void, core::OsError> create_folder_all(const std::filesystem::path& path) {
  if (path.empty()) return {};
  // Mostly the folder is there: a look costs far less than a refused mkdir.
  if (struct stat info{}; ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  const int code = errno;
  if (code == EEXIST) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return core::fail(errno_error(EEXIST));
  }
  if (code != ENOENT || !path.has_relative_path() || path.parent_path() == path)
    return core::fail(errno_error(code));
  TRY(create_folder_all(path.parent_path()));
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return core::fail(last_errno_error());
  return {};
}

core::Result<void, core::OsError> restrict_to_user(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return core::fail(last_errno_error());
  if (::chmod(path.c_str(), S_ISDIR(info.st_mode) ? 0700 : 0600) != 0)
    return core::fail(last_errno_error());
  return {};
}

bool is_not_found(const core::OsError& error) {
  return error.code == ENOENT;
}

bool is_already_exists(const core::OsError& error) {
  return error.code == EEXIST;
}

bool is_not_found_kind(const core::OsError& error) {
  return error.code == ENOENT || error.code == ENOTDIR;
}

bool is_sharing_conflict(const core::OsError& error) {
  return error.code == EBUSY || error.code == ETXTBSY;
}

std::string path_text(const std::filesystem::path& path) {
  return path.native();
}

namespace {

// FILETIME units: 100 ns since 1601-01-01.
constexpr std::int64_t unix_epoch_ticks = 116444736000000000;

std::int64_t filetime_ticks(std::int64_t seconds, std::uint32_t nanoseconds) {
  return unix_epoch_ticks + seconds * 10000000 + static_cast<std::int64_t>(nanoseconds / 100);
}

core::Result<void, core::OsError> close_checked(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return core::fail(last_errno_error());
  return {};
}

// Writes every byte; a write that takes none is the fixed failure.
core::Result<void, core::OsError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return core::fail(last_errno_error());
    }
    if (wrote == 0) return core::fail(core::OsError{0, "failed to write whole buffer"});
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

core::Result<PathStatus, core::OsError> path_status(const std::filesystem::path& path,
                                                    LinkMode mode) {
  struct statx info {};
  const int flags = mode == LinkMode::follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return core::fail(last_errno_error());
  }
  PathStatus status;
  status.is_directory = S_ISDIR(info.stx_mode);
  status.is_link = S_ISLNK(info.stx_mode);
  status.size_bytes = status.is_directory ? 0 : info.stx_size;
  status.last_write_ticks = filetime_ticks(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
  // Not every file system records a birth time; the status change is the
  // nearest the stand-in has then.
  const auto& created = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
  status.created_ticks = filetime_ticks(created.tv_sec, created.tv_nsec);
  return status;
}

core::Result<std::filesystem::path, core::OsError> final_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return core::fail(last_errno_error());
  return std::filesystem::path(resolved.get());
}

core::Result<void, core::OsError> write_file(const std::filesystem::path& path,
                                             std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return core::fail(last_errno_error());
  if (auto wrote = write_all(fd, bytes); !wrote) {
    ::close(fd);
    return wrote;
  }
  return close_checked(fd);
}

core::Result<void, core::OsError> rename_path(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return core::fail(last_errno_error());
  return {};
}

core::Result<void, core::OsError> copy_file(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return core::fail(last_errno_error());
  struct stat info {};
  if (::fstat(source, &info) != 0 || S_ISDIR(info.st_mode)) {
    const core::OsError error = S_ISDIR(info.st_mode) ? errno_error(EISDIR) : last_errno_error();
    ::close(source);
    return core::fail(error);
  }
  const int target =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
  if (target < 0) {
    const core::OsError error = last_errno_error();
    ::close(source);
    return core::fail(error);
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const core::OsError error = last_errno_error();
      ::close(source);
      ::close(target);
      return core::fail(error);
    }
    if (got == 0) break;
    if (auto wrote = write_all(target, std::string_view(buffer, static_cast<std::size_t>(got)));
        !wrote) {
      ::close(source);
      ::close(target);
      return wrote;
    }
  }
  ::close(source);
  return close_checked(target);
}

core::Result<void, core::OsError> remove_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return core::fail(last_errno_error());
  return {};
}

core::Result<void, core::OsError> remove_tree(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return core::fail(last_errno_error());
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) return core::fail(last_errno_error());
    return {};
  }
  FolderNames children = TRY(read_folder_names(path));
  if (children.entry_error) return core::fail(*children.entry_error);
  for (const auto& name : children.names) TRY(remove_tree(path / name));
  return remove_folder(path);
}

core::Result<FolderNames, core::OsError> read_folder_names(const std::filesystem::path& path) {
  DIR* folder = ::opendir(path.c_str());
  if (!folder) return core::fail(last_errno_error());
  FolderNames listing;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(folder);
    if (!entry) {
      if (errno != 0) listing.entry_error = last_errno_error();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.names.emplace_back(name);
  }
  ::closedir(folder);
  return listing;
}

}  // namespace platform
