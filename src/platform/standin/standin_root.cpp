#include "src/platform/standin/standin_root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform::standin {

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::filesystem::path standin_root_named_by(const std::optional<std::string>& configured,
                                            const std::optional<std::string>& home) {
  if (configured && !configured->empty()) return *configured;
  if (home && !home->empty()) return std::filesystem::path(*home) / ".velquist-standin";
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored) / "velquist-standin";
}

std::filesystem::path credential_store_folder(const std::filesystem::path& root) {
  return root / "credentials";
}

bool is_standin_root(const std::filesystem::path& folder) {
  const std::filesystem::path store = credential_store_folder(folder);
  std::error_code ignored;
  return std::filesystem::exists(store / "current-user.json", ignored) ||
         std::filesystem::exists(store / "current-user.lock", ignored);
}

std::filesystem::path standin_root() {
  std::filesystem::path root =
      standin_root_named_by(variable("VELQUIST_STANDIN_ROOT"), variable("HOME"));
  // Made as Windows makes a user's profile folder, for the user alone: the
  // opened links, message boxes and stores below are theirs. One that exists
  // is taken as it is.
  if (::mkdir(root.c_str(), 0700) != 0 && errno == ENOENT) {
    std::error_code ignored;
    std::filesystem::create_directories(root.parent_path(), ignored);
    (void)::mkdir(root.c_str(), 0700);
  }
  return root;
}

}  // namespace platform::standin
