#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/updater/update_download.h"

// Installing a checked update: the installer is written into the program's
// own update folder (the user's only) and started in the configured install
// mode; the installer then closes the program through the installer exit
// signal and replaces it. Only bytes whose signature verified reach here.
namespace velquist_lib::updater {

// The installer's switches for the install mode. "passive" shows progress,
// asks nothing and never restarts the machine: "/passive /norestart" for an
// ".msi", "/passive" for an ".exe". Another mode: "update install mode {mode}
// is not supported".
core::Result<std::vector<std::string>> installer_arguments(std::string_view install_mode,
                                                           std::string_view file_name);

// Writes the installer to `folder` (made user-only) and starts it; answers
// the path it started. Blocks on disk I/O.
core::Result<std::filesystem::path> install_update(const VerifiedInstaller& installer,
                                                   const std::filesystem::path& folder,
                                                   std::string_view install_mode);

}  // namespace velquist_lib::updater
