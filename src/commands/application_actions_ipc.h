#pragma once

#include "src/shell/command_rows.h"

// The router commands of the main renderer (main thread) and the
// open-action commands any window may call, which wait for the renderer's
// acknowledgement on the blocking pool. The router commands decode their
// arguments themselves, before the caller check.
namespace velquist_lib::commands::application_actions {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::application_actions
