#pragma once

#include <cstddef>

#include "src/shell/command_rows.h"

// The capsule page keeps its hidden webview active while an executable runs
// in it, through activity leases on the capsule window; main thread, only
// from the capsule webview ("{command} is only available from capsule").
//
// begin_capsule_window_activity {"executableId"}: the new lease id.
// finish_capsule_window_activity {"activityLeaseId"}: null. A lease the
// capsule did not take is left alone, as an unknown id is.
namespace velquist_lib::commands::window::capsule_activity {

inline constexpr std::size_t max_capsule_executable_id_bytes = 160;

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::capsule_activity
