#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/json.h"

// What each shell service publishes about its commands: the permissions that
// allow or deny them, the scope entries they add, and the default set a
// window gets when granted the service's default.
namespace velquist_lib::shell_permissions {

// A scope entry: null, boolean, number, text, list or map (keys byte-sorted).
// Every entry of this program is a map with the one key "url".
using ScopeValue = core::Json;

// {"url": pattern}
ScopeValue url_scope_value(std::string_view pattern);

struct ShellPermission {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;  // command names within the service
  std::vector<std::string> denied_commands;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
  std::optional<std::vector<std::string>> platforms;  // none: every platform
};

struct ShellPermissionSet {
  std::string identifier;
  std::string description;
  // "allow-x" names a permission or set of the same manifest; "core:path:default"
  // one of another manifest (its key, a colon, the identifier).
  std::vector<std::string> members;
};

struct ShellPermissionManifest {
  std::optional<ShellPermissionSet> default_set;
  std::map<std::string, ShellPermission> permissions;  // by identifier, byte order
  std::map<std::string, ShellPermissionSet> permission_sets;
  std::optional<core::Json> global_scope_schema;
};

// By service key ("autostart", "core", "core:app", ...), byte order.
using ShellPermissionManifests = std::map<std::string, ShellPermissionManifest>;

// The manifests of every shell service the program registers.
ShellPermissionManifests build_shell_permission_manifests();

// The full IPC name of a service command: "plugin:window|show" for the key
// "core:window", "plugin:opener|open_url" for "opener".
std::string shell_command_name(std::string_view manifest_key, std::string_view command);

// The service a manifest key names: "window" for "core:window".
std::string_view manifest_service_name(std::string_view manifest_key);

// "allow-" or "deny-" and the command with "_" written "-".
std::string allow_permission_identifier(std::string_view command);
std::string deny_permission_identifier(std::string_view command);

}  // namespace velquist_lib::shell_permissions
