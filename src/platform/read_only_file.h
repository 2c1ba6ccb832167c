#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "src/core/os_error.h"
#include "src/core/result.h"
#include "src/platform/file_identity.h"

namespace platform {

struct OpenFileInfo {
  FileIdentity identity;
  std::uint64_t size_bytes = 0;
  std::optional<std::int64_t> modified_unix_ms;  // last write; nothing before 1970
  bool is_regular_file = false;
  bool is_link = false;  // a symbolic link or junction, not followed
};

// A file opened for reading while others may append to, rename or delete it.
// The opened name itself is not followed when it is a link. Blocking; one
// owner at a time.
class ReadOnlyFile {
 public:
  static core::Result<ReadOnlyFile, core::OsError> open(const std::filesystem::path& path);
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // Attributes read through the handle.
  core::Result<OpenFileInfo, core::OsError> info() const;

  // Reads up to `size` bytes at `offset`; fewer only at the end of the file.
  core::Result<std::size_t, core::OsError> read_at(std::uint64_t offset, char* buffer,
                                                   std::size_t size) const;

 private:
  explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

}  // namespace platform
