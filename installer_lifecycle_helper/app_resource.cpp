#include "installer_lifecycle_helper/app_resource.h"

#include <optional>

#include "installer_lifecycle_helper/install_contract.h"
#include "src/platform/environment.h"
#include "src/platform/path_names.h"
#include "src/platform/restart_manager.h"

namespace installer_lifecycle_helper {

namespace {

// The resource path when it is set and absolute; nothing is started otherwise.
std::optional<std::string> resource_path() {
  auto path = platform::environment_variable(app_resource_variable);
  if (!path || !platform::is_absolute_path_text(*path)) return std::nullopt;
  return path;
}

}  // namespace

std::string app_resource_state() {
  const auto path = resource_path();
  if (!path) return "unknown";
  auto session = platform::RestartManagerSession::start();
  if (!session) return "unknown";
  std::string state = "unknown";
  if (session->register_file(*path)) {
    auto count = session->affected_count();
    if (count) {
      state = *count == 0 ? "not_in_use" : "in_use";
    } else if (count.error().code == platform::restart_manager_error::more_data) {
      state = "in_use";
    }
  }
  if (!session->end()) return "unknown";
  return state;
}

std::string app_resource_shutdown() {
  const auto path = resource_path();
  if (!path) return "unknown";
  auto session = platform::RestartManagerSession::start();
  if (!session) return "unknown";
  bool requested = false;
  if (session->register_file(*path)) requested = static_cast<bool>(session->shutdown());
  const bool ended = static_cast<bool>(session->end());
  return requested && ended ? "requested" : "unknown";
}

}  // namespace installer_lifecycle_helper
