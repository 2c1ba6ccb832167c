#include "src/desktop_app_identity/app_identity_facts.h"

#include <cstdlib>

#include "src/core/panic.h"
#include "src/core/thread.h"

namespace velquist_lib::desktop_app_identity {

namespace {

// distributionChannel is carried for the release tooling; the reader skips it.
constexpr std::string_view embedded_identity_facts_json = R"json({
  "applications": {
    "development": {
      "appIdentifier": "com.velquist.dev",
      "callbackScheme": "velquist-dev",
      "distributionChannel": "direct",
      "installedDisplayName": "Vel Quist (Dev)",
      "productDirectoryName": "Velquist (Dev)"
    },
    "local": {
      "appIdentifier": "com.velquist.local",
      "callbackScheme": "velquist-local",
      "distributionChannel": "direct",
      "installedDisplayName": "Vel Quist (Local)",
      "productDirectoryName": "Velquist (Local)"
    },
    "mac_app_store": {
      "appIdentifier": "com.velquist.macappstore",
      "callbackScheme": "velquist-macappstore",
      "distributionChannel": "mac_app_store",
      "installedDisplayName": "Vel Quist",
      "productDirectoryName": "Velquist (Mac App Store)"
    },
    "msstore": {
      "appIdentifier": "com.velquist.msstore",
      "callbackScheme": "velquist-msstore",
      "distributionChannel": "msstore",
      "installedDisplayName": "Vel Quist",
      "productDirectoryName": "Velquist (Microsoft Store)"
    },
    "production": {
      "appIdentifier": "com.velquist",
      "callbackScheme": "velquist",
      "distributionChannel": "direct",
      "installedDisplayName": "Vel Quist",
      "productDirectoryName": "Velquist"
    }
  }
})json";

DesktopAppIdentityFacts parse_embedded_facts() {
  auto facts = core::decode_json_text<DesktopAppIdentityFacts>(embedded_identity_facts_json);
  if (!facts) {
    core::report_panic(core::PanicInfo{
        core::current_thread_name(),
        "embedded desktop app identity facts are valid: " + facts.error().text(), std::nullopt});
    std::abort();
  }
  return std::move(*facts);
}

}  // namespace

core::Result<DesktopAppIdentityFact, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<DesktopAppIdentityFact>) {
  DesktopAppIdentityFact fact;
  TRY(core::decode_json_record(json, {.name = "DesktopAppIdentityFact"},
                               {{"appIdentifier", fact.app_identifier},
                                {"callbackScheme", fact.callback_scheme},
                                {"installedDisplayName", fact.installed_display_name},
                                {"productDirectoryName", fact.product_directory_name}}));
  return fact;
}

core::Result<DesktopAppIdentityFacts, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<DesktopAppIdentityFacts>) {
  DesktopAppIdentityFacts facts;
  TRY(core::decode_json_record(json, {.name = "DesktopAppIdentityFacts"},
                               {{"applications", facts.applications}}));
  return facts;
}

const DesktopAppIdentityFacts& load_desktop_app_identity_facts() {
  static const DesktopAppIdentityFacts facts = parse_embedded_facts();
  return facts;
}

std::optional<IdentityMatch> identity_for_app_identifier(std::string_view app_identifier) {
  for (const auto& [channel, fact] : load_desktop_app_identity_facts().applications) {
    if (fact.app_identifier == app_identifier) return IdentityMatch{channel, &fact};
  }
  return std::nullopt;
}

bool is_production_app_identifier(std::string_view app_identifier) {
  const auto& applications = load_desktop_app_identity_facts().applications;
  const auto production = applications.find(std::string(production_channel_key));
  return production != applications.end() && production->second.app_identifier == app_identifier;
}

bool is_development_app_identifier(std::string_view app_identifier) {
  const auto& applications = load_desktop_app_identity_facts().applications;
  const auto development = applications.find("development");
  return development != applications.end() && development->second.app_identifier == app_identifier;
}

std::optional<std::string> app_identity_channel_for_identifier(std::string_view app_identifier) {
  auto match = identity_for_app_identifier(app_identifier);
  if (!match) return std::nullopt;
  return std::string(match->channel_key);
}

std::optional<std::string> installed_display_name_for_identifier(std::string_view app_identifier) {
  auto match = identity_for_app_identifier(app_identifier);
  if (!match) return std::nullopt;
  return match->fact->installed_display_name;
}

}  // namespace velquist_lib::desktop_app_identity
