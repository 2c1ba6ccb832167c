#include "src/platform/bounded_file.h"

#include <algorithm>
#include <utility>

#include "src/platform/io_error_kind.h"

namespace platform {

BoundedReadError BoundedReadError::system_failure(core::OsError os) {
  return {BoundedReadFailure::system, std::move(os), 0};
}

BoundedReadError BoundedReadError::refusal(BoundedReadFailure failure, std::uint64_t max_bytes) {
  return {failure, {}, max_bytes};
}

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

BoundedFile::BoundedFile(BoundedFile&& other) noexcept
    : handle_(std::exchange(other.handle_, no_handle)),
      identity_(other.identity_),
      size_at_open_(other.size_at_open_),
      max_bytes_(other.max_bytes_),
      read_bytes_(other.read_bytes_),
      link_count_(other.link_count_) {}

BoundedFile& BoundedFile::operator=(BoundedFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != no_handle) close_handle(handle_);
    handle_ = std::exchange(other.handle_, no_handle);
    identity_ = other.identity_;
    size_at_open_ = other.size_at_open_;
    max_bytes_ = other.max_bytes_;
    read_bytes_ = other.read_bytes_;
    link_count_ = other.link_count_;
  }
  return *this;
}

BoundedFile::~BoundedFile() {
  if (handle_ != no_handle) close_handle(handle_);
}

core::Result<std::size_t, BoundedReadError> BoundedFile::read(char* buffer, std::size_t size) {
  // One byte past the limit is enough to know the file is over it.
  const std::uint64_t allowed = max_bytes_ - std::min(read_bytes_, max_bytes_) + 1;
  auto got = read_some(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, allowed)));
  if (!got) return core::fail(BoundedReadError::system_failure(std::move(got.error())));
  read_bytes_ += *got;
  if (read_bytes_ > max_bytes_)
    return core::fail(BoundedReadError::refusal(BoundedReadFailure::too_large, max_bytes_));
  return *got;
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
