#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/shell/service.h"

// The production build's "updater" service and its configuration: the two
// update endpoints for the running version, the key every downloaded update
// must verify under, and the installer's mode.
namespace velquist_lib {

struct UpdaterConfiguration {
  std::vector<std::string> endpoints;  // with the running version in place
  std::string key_id;                  // the signing key's id, 16 upper-case hex digits
  std::array<std::uint8_t, 32> public_key{};
  std::string install_mode;  // "passive"
};

// Fails with what is wrong: no endpoints, an endpoint that is not https, a
// key that is not a minisign Ed25519 public key file, no install mode.
core::Result<UpdaterConfiguration> read_updater_configuration(const core::Json& settings,
                                                              std::string_view version);

// Logs the configuration (or why it is unusable) when the application is
// built and registers the updater its commands use. "check" asks the
// configured feed; "download" fetches an offered update's installer and keeps
// it only once its signature verifies under the configured key; "install"
// writes a downloaded installer into `update_folder` and starts it in the
// install mode; "download_and_install" does both.
shell::Service updater_service(core::Result<UpdaterConfiguration> configuration,
                               std::string current_version, std::filesystem::path update_folder);

}  // namespace velquist_lib
