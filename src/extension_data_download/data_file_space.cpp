#include "src/extension_data_download/data_file_space.h"

#include <cerrno>

namespace velquist_lib::commands::extension_data_download {

std::string system_error_text(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

std::string errno_error_text() {
  return system_error_text(std::error_code(errno, std::system_category()));
}

core::Status ensure_free_space(const std::filesystem::path& path, std::uint64_t required,
                               std::string_view purpose) {
  std::error_code error;
  const auto space = std::filesystem::space(path.parent_path(), error);
  if (error || space.available >= required) return {};
  return core::fail("Not enough free space to " + std::string(purpose) + " (required " +
                    std::to_string(required) + ", available " + std::to_string(space.available) +
                    ")");
}

}  // namespace velquist_lib::commands::extension_data_download
