#pragma once

#include <string>
#include <vector>

#include "src/shell_permissions/permission_manifest.h"

// A capability grants permissions, by identifier, to webviews and windows by
// label. The program's own capabilities are fixed at build time and resolved
// into the command authority at start-up.
namespace velquist_lib::shell_permissions {

struct CapabilityPermission {
  // "core:default", "opener:allow-open-url", "core:window:allow-show": a
  // manifest key, a colon, then a permission or set of that manifest.
  std::string identifier;
  std::vector<ScopeValue> allow;  // scope entries this grant adds
  std::vector<ScopeValue> deny;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> webviews;  // label patterns
  std::vector<std::string> windows;   // label patterns
  // Every capability of this program is local: it admits only pages served
  // from the application's own assets.
  std::vector<CapabilityPermission> permissions;
};

// The main pages ("capsule", "main", "ocr", "translation"), the region
// translation toolbar, and the main window alone.
std::vector<Capability> system_capabilities();

}  // namespace velquist_lib::shell_permissions
