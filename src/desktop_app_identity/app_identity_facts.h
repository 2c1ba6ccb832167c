#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json_decode.h"

// The desktop app identity table: for each build channel its application
// identifier, deep-link scheme, installed display name and product directory
// name. Embedded in the program as JSON, parsed at first use, fixed after.
namespace velquist_lib::desktop_app_identity {

struct DesktopAppIdentityFact {
  std::string app_identifier;
  std::string callback_scheme;
  std::string installed_display_name;
  std::string product_directory_name;
};

core::Result<DesktopAppIdentityFact, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<DesktopAppIdentityFact>);

struct DesktopAppIdentityFacts {
  // By channel key ("development", "local", "mac_app_store", "msstore", "production").
  std::map<std::string, DesktopAppIdentityFact> applications;
};

core::Result<DesktopAppIdentityFacts, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<DesktopAppIdentityFacts>);

inline constexpr std::string_view production_channel_key = "production";
inline constexpr std::string_view local_channel_key = "local";

// The embedded table. Parsed once on first use, from any thread; a text that
// does not parse is a broken build and stops the process.
const DesktopAppIdentityFacts& load_desktop_app_identity_facts();

// The entry whose appIdentifier equals the identifier byte for byte, with its
// channel key.
struct IdentityMatch {
  std::string_view channel_key;
  const DesktopAppIdentityFact* fact = nullptr;
};
std::optional<IdentityMatch> identity_for_app_identifier(std::string_view app_identifier);

bool is_production_app_identifier(std::string_view app_identifier);
// The identifier of the development channel's entry: a development build.
bool is_development_app_identifier(std::string_view app_identifier);
std::optional<std::string> app_identity_channel_for_identifier(std::string_view app_identifier);
std::optional<std::string> installed_display_name_for_identifier(std::string_view app_identifier);

}  // namespace velquist_lib::desktop_app_identity
