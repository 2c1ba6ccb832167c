#include "src/client_sqlite/storage_paths.h"

#include <fmt/format.h>

#include "src/core/os_error.h"

namespace velquist_lib::client_sqlite {

ClientSqlitePaths fixed_client_sqlite_paths(std::filesystem::path data_dir,
                                            std::filesystem::path cache_dir,
                                            std::filesystem::path plugins_dir) {
  return ClientSqlitePaths{
      .data_dir = [dir = std::move(data_dir)]() -> core::Result<std::filesystem::path> { return dir; },
      .cache_dir = [dir = std::move(cache_dir)]() -> core::Result<std::filesystem::path> { return dir; },
      .plugins_dir = [dir = std::move(plugins_dir)]() -> core::Result<std::filesystem::path> {
        return dir;
      },
  };
}

std::string filesystem_error_text(const std::error_code& error) {
  return core::os_error_text(error.value(), error.message());
}

core::Status ensure_labelled_dir(const std::filesystem::path& dir, std::string_view label) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return core::fail(fmt::format("create {}: {}", label, filesystem_error_text(error)));
  return {};
}

}  // namespace velquist_lib::client_sqlite
