#include "src/application_context/build_settings.h"

#include <sstream>

// The build passes every setting; a syntax-only compile of this file (the
// Windows portability check) sees none and gets empty texts.
#ifndef VELQUIST_BUILD_SETTINGS
#define VELQUIST_SITE_ORIGIN ""
#define VELQUIST_STAGING_SITE_ORIGIN ""
#define VELQUIST_UPDATE_ORIGIN ""
#define VELQUIST_PRODUCT_ANALYTICS_ORIGIN ""
#define VELQUIST_PRODUCT_ANALYTICS_ASSETS_ORIGIN ""
#define VELQUIST_WEB_ANALYTICS_ORIGINS ""
#define VELQUIST_CRASH_REPORT_ORIGIN ""
#define VELQUIST_UPDATER_PUBKEY ""
#endif

namespace velquist_lib::application_context {

namespace {

std::vector<std::string> split_on_spaces(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream words(text);
  for (std::string word; words >> word;) parts.push_back(word);
  return parts;
}

}  // namespace

const DeploymentSettings& deployment_settings() {
  static const DeploymentSettings settings{
      .site_origin = VELQUIST_SITE_ORIGIN,
      .staging_site_origin = VELQUIST_STAGING_SITE_ORIGIN,
      .update_origin = VELQUIST_UPDATE_ORIGIN,
      .product_analytics_origin = VELQUIST_PRODUCT_ANALYTICS_ORIGIN,
      .product_analytics_assets_origin = VELQUIST_PRODUCT_ANALYTICS_ASSETS_ORIGIN,
      .web_analytics_origins = split_on_spaces(VELQUIST_WEB_ANALYTICS_ORIGINS),
      .crash_report_origin = VELQUIST_CRASH_REPORT_ORIGIN,
      .updater_public_key = VELQUIST_UPDATER_PUBKEY,
  };
  return settings;
}

}  // namespace velquist_lib::application_context
