#pragma once

#include "src/shell/invoke.h"

// The capsule page keeps its hidden webview active while an executable runs
// in it, through activity leases on the capsule window.
namespace velquist_lib::command_wrappers {

inline constexpr std::size_t max_capsule_executable_id_bytes = 160;

// The new lease id; only from the capsule webview.
void begin_capsule_window_activity(shell::Invoke call);
// Null; only from the capsule webview. A lease the capsule did not take is
// left alone, as an unknown id is.
void finish_capsule_window_activity(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
