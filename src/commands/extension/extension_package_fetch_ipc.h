#pragma once

#include "src/shell/command_rows.h"

// Packages downloaded from the network into a prepared folder for review
// (extension_fetch_to_temp), with their progress events to every window;
// the blocking pool.
namespace velquist_lib::commands::extension::extension_package_fetch {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::extension::extension_package_fetch
