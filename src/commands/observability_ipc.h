#pragma once

#include "src/shell/command_rows.h"

// The observability-consent commands over IPC; main thread:
// get_observability_consent answers the flag as last applied,
// set_observability_consent {enabled} persists, applies and announces it.
namespace velquist_lib::commands::observability {

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::observability
