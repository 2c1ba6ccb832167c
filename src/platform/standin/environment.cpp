#include "src/platform/environment.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "src/core/utf.h"
#include "src/platform/standin/errno_error.h"
#include "src/platform/standin/standin_root.h"

namespace platform {

using standin::errno_error;

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

core::Result<void, core::OsError> set_environment_variable(std::string_view name,
                                                           std::optional<std::string_view> value) {
  const std::string key(name);
  const int rc =
      value ? ::setenv(key.c_str(), std::string(*value).c_str(), 1) : ::unsetenv(key.c_str());
  if (rc != 0) return core::fail(errno_error(errno));
  return {};
}

core::Result<std::filesystem::path, core::OsError> local_app_data_folder() {
  if (auto configured = environment_variable("LOCALAPPDATA"); configured && !configured->empty()) {
    return std::filesystem::path(*configured);
  }
  std::filesystem::path folder = standin::standin_root() / "AppData" / "Local";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    // The folder in the message: a read-only VELQUIST_STANDIN_ROOT is then plain to see.
    core::OsError error = errno_error(ec.value());
    error.message = "create " + folder.string() + ": " + error.message;
    return core::fail(std::move(error));
  }
  return folder;
}

core::Result<std::filesystem::path, core::OsError> temporary_folder() {
  // Windows gives each user a temporary folder of their own: the stand-in
  // gives each of its roots one, so two profiles never share (or sweep) one.
  std::filesystem::path folder = standin::standin_root() / "Temp";
  const auto failed = [&folder](int code) {
    core::OsError error = errno_error(code);
    error.message = "create " + folder.string() + ": " + error.message;
    return core::fail(std::move(error));
  };
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
  // One another user made, or a link in its place, is not this user's own.
  struct stat made {};
  if (::lstat(folder.c_str(), &made) != 0) return failed(errno);
  if (!S_ISDIR(made.st_mode) || made.st_uid != ::geteuid()) return failed(EACCES);
  return folder;
}

std::optional<std::filesystem::path> user_home_folder() {
  auto home = environment_variable("HOME");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

std::vector<std::filesystem::path> private_system_folders() {
  // /tmp and /var/tmp stay open: people keep files there.
  static constexpr const char* system[] = {
      "/proc",    "/sys",     "/dev",       "/etc",       "/boot",     "/run",    "/root",
      "/usr",     "/bin",     "/sbin",      "/lib",       "/lib32",    "/lib64",  "/libx32",
      "/var/lib", "/var/log", "/var/cache", "/var/spool", "/var/mail", "/var/run"};
  std::vector<std::filesystem::path> folders(std::begin(system), std::end(system));
  // The credential and registry stand-ins keep their stores here.
  folders.push_back(standin::standin_root());
  return folders;
}

bool holds_private_stores(const std::filesystem::path& folder) {
  return standin::is_standin_root(folder);
}

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

core::Result<std::filesystem::path, core::OsError> current_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return core::fail(errno_error(ec.value()));
  return path;
}

void set_current_thread_name(std::string_view name) {
  // Linux keeps 15 bytes of a thread name; cut on a character boundary so the
  // kept name stays valid UTF-8.
  constexpr std::size_t max_thread_name_bytes = 15;
  std::string cut(name.substr(0, core::utf8_floor_boundary(name, max_thread_name_bytes)));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace platform
