#pragma once

#include "src/shell/command_rows.h"

// The renderer's cache object files over IPC, as tasks of the runtime:
// whether one exists, and the removal of several. Failures are texts.
namespace velquist_lib::commands::cache_objects {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::cache_objects
