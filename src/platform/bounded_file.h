#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/core/os_error.h"
#include "src/core/result.h"
#include "src/platform/file_identity.h"

// A file the program reads on another's behalf (a page, an extension, a start
// argument, a dropped or picked file, an image handed to OCR): links are
// followed, but only a plain file is read, never a device or pipe (a folder
// is refused with the system's own error for reading one),
// and never past a limit, which is checked before the first byte and again
// while reading, so a file that grows meanwhile still stops there. Every call
// blocks on disk I/O; one owner at a time.
namespace platform {

// The largest image file read from outside (OCR, QR, managed images).
inline constexpr std::uint64_t max_image_file_bytes = 64ULL << 20;

enum class BoundedReadFailure {
  system,      // the system refused: `os` says why
  not_a_file,  // a device, pipe or socket
  too_large,   // more than `max_bytes`
};

struct BoundedReadError {
  BoundedReadFailure failure = BoundedReadFailure::system;
  core::OsError os;
  std::uint64_t max_bytes = 0;

  static BoundedReadError system_failure(core::OsError os);
  static BoundedReadError refusal(BoundedReadFailure failure, std::uint64_t max_bytes);

  // The system's text, "not a regular file", or "the file is larger than
  // {max} bytes".
  std::string text() const;
};

// The error's kind as io_error_kind_name names it; "InvalidInput" for no
// plain file and "FileTooLarge" for one over the limit.
std::string_view bounded_read_kind_name(const BoundedReadError& error);

class BoundedFile {
 public:
  // Opens and checks the kind and the size; a device or pipe is refused
  // before it is opened where the system can tell (a pipe never blocks the
  // open).
  static core::Result<BoundedFile, BoundedReadError> open(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes);
  BoundedFile(BoundedFile&& other) noexcept;
  BoundedFile& operator=(BoundedFile&& other) noexcept;
  BoundedFile(const BoundedFile&) = delete;
  BoundedFile& operator=(const BoundedFile&) = delete;
  ~BoundedFile();

  // The file that was opened, as it was then.
  const FileIdentity& identity() const { return identity_; }
  std::uint64_t size_at_open() const { return size_at_open_; }
  // How many names the file had when it was opened (hard links).
  std::uint64_t link_count() const { return link_count_; }

  // The system's own path of the opened file, every link resolved (Windows:
  // the "\\?\" form).
  core::Result<std::filesystem::path, core::OsError> final_path() const;

  // The next bytes in order, 0 at the end; too_large once the bytes read
  // would pass the limit.
  core::Result<std::size_t, BoundedReadError> read(char* buffer, std::size_t size);

  // The rest of the file.
  core::Result<std::string, BoundedReadError> read_all();

 private:
  BoundedFile(std::intptr_t handle, FileIdentity identity, std::uint64_t size,
              std::uint64_t max_bytes, std::uint64_t link_count)
      : handle_(handle),
        identity_(identity),
        size_at_open_(size),
        max_bytes_(max_bytes),
        link_count_(link_count) {}
  // The backend's halves: one read of up to `size` bytes (0 at the end), and
  // the close of a handle.
  core::Result<std::size_t, core::OsError> read_some(char* buffer, std::size_t size);
  static void close_handle(std::intptr_t handle);

  static constexpr std::intptr_t no_handle = -1;
  std::intptr_t handle_ = no_handle;
  FileIdentity identity_;
  std::uint64_t size_at_open_ = 0;
  std::uint64_t max_bytes_ = 0;
  std::uint64_t read_bytes_ = 0;
  std::uint64_t link_count_ = 1;
};

// Open, then read_all.
core::Result<std::string, BoundedReadError> read_bounded_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes);

}  // namespace platform
