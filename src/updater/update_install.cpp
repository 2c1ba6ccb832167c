#include "src/updater/update_install.h"

#include "src/core/ascii.h"
#include "src/platform/atomic_file.h"
#include "src/platform/files.h"
#include "src/platform/shell_open.h"

namespace velquist_lib::updater {

core::Result<std::vector<std::string>> installer_arguments(std::string_view install_mode,
                                                           std::string_view file_name) {
  if (install_mode != "passive")
    return core::fail("update install mode " + std::string(install_mode) + " is not supported");
  if (core::ascii_lowercase(file_name).ends_with(".msi"))
    return std::vector<std::string>{"/passive", "/norestart"};
  return std::vector<std::string>{"/passive"};
}

core::Result<std::filesystem::path> install_update(const VerifiedInstaller& installer,
                                                   const std::filesystem::path& folder,
                                                   std::string_view install_mode) {
  const std::vector<std::string> arguments =
      TRY(installer_arguments(install_mode, installer.file_name));
  if (auto made = platform::create_folder_all(folder); !made)
    return core::fail("create update folder: " + made.error().text());
  if (auto narrowed = platform::restrict_to_user(folder); !narrowed)
    return core::fail("restrict update folder: " + narrowed.error().text());
  const std::filesystem::path path = folder / installer.file_name;
  platform::AtomicWriteOptions options;
  options.user_only = true;
  if (auto written = platform::write_file_atomically(path, installer.bytes, options); !written) {
    return core::fail("write update installer: " + written.error().text());
  }
  TRY(platform::start_installer(path, arguments));
  return path;
}

}  // namespace velquist_lib::updater
