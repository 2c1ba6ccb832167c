#pragma once

#include "src/core/json.h"
#include "src/shell/command_rows.h"

// The window-size diagnostics channel. This build captures nothing: every
// command answers the same "unavailable" snapshot stamped with the time of
// the answer, and a renderer's report is checked for its form and dropped.
// Main thread.
//
// start_window_size_diagnostics {window}, read_window_size_diagnostics
// {captureId?}, stop_window_size_diagnostics {captureId},
// get_mini_growth_native_diagnostics {}: the snapshot.
// attach_window_size_diagnostics {rendererId} from a page: the snapshot.
// report_window_size_diagnostics {report} from a page: false once the report
// passes.
namespace velquist_lib::commands::window::window_size_diagnostics {

// The unavailable snapshot at the diagnostics clock's reading.
core::Json unavailable_window_size_snapshot(double observed_at_ms);

shell::CommandFamily command_family();

}  // namespace velquist_lib::commands::window::window_size_diagnostics
