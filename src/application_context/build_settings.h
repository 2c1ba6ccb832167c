#pragma once

#include <string>
#include <vector>

// The deployment settings the build carries (cmake/build_settings.cmake):
// hosts the pages may reach and the public key that every downloaded update
// must verify under.
namespace velquist_lib::application_context {

struct DeploymentSettings {
  std::string site_origin;
  std::string staging_site_origin;
  std::string update_origin;
  std::string product_analytics_origin;
  std::string product_analytics_assets_origin;
  std::vector<std::string> web_analytics_origins;
  std::string crash_report_origin;
  std::string updater_public_key;  // Base64 of a minisign public key file
};

// This build's settings; constants, the same on every call.
const DeploymentSettings& deployment_settings();

}  // namespace velquist_lib::application_context
