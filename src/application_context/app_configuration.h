#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/application_context/build_settings.h"
#include "src/core/json.h"

// The built-in shell configuration. Every value is a constant of the build;
// nothing is read from a file or changed by a user setting.
namespace velquist_lib::application_context {

inline constexpr std::string_view product_name = "Vel Quist";
inline constexpr std::string_view main_binary_name = "velquist";
inline constexpr std::string_view app_version = "0.8.0";
inline constexpr std::string_view app_identifier = "com.velquist";
inline constexpr std::string_view deep_link_scheme = "velquist";
inline constexpr std::string_view development_url = "http://localhost:1420/";
// The updater puts the running version in its place.
inline constexpr std::string_view current_version_placeholder = "{{current_version}}";

struct IdentityConfig {
  std::optional<std::string> product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
};

// Local files served to pages under "asset:": off; the pages use it for nothing.
struct AssetProtocolConfig {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;  // one text
  std::optional<std::string> development_content_security_policy;
  bool freeze_prototype = false;
  // Directives the page scheme sends exactly as configured.
  std::vector<std::string> csp_modification_exempt_directives;
  AssetProtocolConfig asset_protocol;
  // Empty: every capability of the build takes part.
  std::vector<std::string> capabilities;
};

struct AppSection {
  // Windows the shell would open by itself: none, the program creates every window.
  std::vector<std::string> declared_windows;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool with_global_api = false;
  bool enable_gtk_app_id = false;
  SecurityConfig security;
};

struct BuildConfig {
  std::string frontend_dist;    // relative to the configuration; its files are the asset table
  std::string development_url;  // development builds only
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string macos_minimum_system_version;
  std::string ios_minimum_system_version;
  std::string linux_release;
};

struct AppConfiguration {
  IdentityConfig identity;
  AppSection app;
  BuildConfig build;
  BundleConfig bundle;
  // Shell-service name -> its settings: "deep-link" and "updater" only.
  std::map<std::string, core::Json> service_settings;
};

// Assembles the configuration from the constants and the deployment
// settings. A constant that does not parse (the development URL) is a broken
// build: it panics.
AppConfiguration build_app_configuration(const DeploymentSettings& settings);

// An update endpoint with the running version in place of the placeholder.
std::string expand_update_endpoint(std::string_view endpoint, std::string_view version);

}  // namespace velquist_lib::application_context
