#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "src/core/os_error.h"
#include "src/core/result.h"
#include "src/platform/file_identity.h"

// Files written once by the one that made them (temporary images, staged
// content), and the identity that tells a file from one put in its place.
// Every call blocks on disk I/O.
namespace platform {

// A file created new and open for writing; closed when dropped.
class NewFile {
 public:
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Every byte, retrying interrupted and short writes.
  core::Result<void, core::OsError> write_all(std::span<const std::uint8_t> bytes);
  // To the device (fsync, FlushFileBuffers).
  core::Result<void, core::OsError> flush_to_disk();
  // Once; a second close does nothing.
  core::Result<void, core::OsError> close();

 private:
  friend core::Result<NewFile, core::OsError> open_new_file(const std::filesystem::path& path);
  explicit NewFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Fails when anything of that name exists (create-new); others may read,
// write and delete the file meanwhile.
core::Result<NewFile, core::OsError> open_new_file(const std::filesystem::path& path);

// The identity of what the path names itself: a final link or junction is
// not followed.
core::Result<FileIdentity, core::OsError> file_identity(const std::filesystem::path& path);

}  // namespace platform
