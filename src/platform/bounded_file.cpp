#include "src/platform/bounded_file.h"

#include <algorithm>

#include "src/platform/io_error_kind.h"

namespace platform {

std::string BoundedReadError::text() const {
  switch (failure) {
    case BoundedReadFailure::not_a_file:
      return "not a regular file";
    case BoundedReadFailure::too_large:
      return "the file is larger than " + std::to_string(max_bytes) + " bytes";
    case BoundedReadFailure::system:
      break;
  }
  return os.text();
}

std::string_view bounded_read_kind_name(const BoundedReadError& error) {
  switch (error.failure) {
    case BoundedReadFailure::not_a_file:
      return "InvalidInput";
    case BoundedReadFailure::too_large:
      return "FileTooLarge";
    case BoundedReadFailure::system:
      break;
  }
  return io_error_kind_name(error.os);
}

core::Result<std::string, BoundedReadError> BoundedFile::read_all() {
  std::string bytes;
  // The size at open is only a hint: the file may shrink or grow meanwhile.
  bytes.reserve(static_cast<std::size_t>(std::min(size_at_open_, max_bytes_)));
  char buffer[64 * 1024];
  for (;;) {
    auto got = read(buffer, sizeof buffer);
    if (!got) return core::fail(std::move(got.error()));
    if (*got == 0) return bytes;
    bytes.append(buffer, *got);
  }
}

core::Result<std::string, BoundedReadError> read_bounded_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
  auto file = BoundedFile::open(path, max_bytes);
  if (!file) return core::fail(std::move(file.error()));
  return file->read_all();
}

}  // namespace platform
