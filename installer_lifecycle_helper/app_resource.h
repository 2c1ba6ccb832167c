#pragma once

#include <string>

// Which processes hold the application file that VELQUIST_APP_RESOURCE
// names, and asking them to shut down, through the Restart Manager.
namespace installer_lifecycle_helper {

// "not_in_use", "in_use" or "unknown".
std::string app_resource_state();
// "requested" or "unknown".
std::string app_resource_shutdown();

}  // namespace installer_lifecycle_helper
