#pragma once

#include "src/core/json.h"
#include "src/shell/invoke.h"

// The window-size diagnostics channel. This build captures nothing: every
// command answers the same "unavailable" snapshot stamped with the time of
// the answer, and a renderer's report is checked for its form and dropped.
namespace velquist_lib::command_wrappers {

// The unavailable snapshot at the diagnostics clock's reading.
core::Json unavailable_window_size_snapshot(double observed_at_ms);

// {window}: the snapshot. Main thread.
void start_window_size_diagnostics(shell::Invoke call);
// {rendererId} from a page: the snapshot. Main thread.
void attach_window_size_diagnostics(shell::Invoke call);
// {report} from a page: false once the report passes. Main thread.
void report_window_size_diagnostics(shell::Invoke call);
// {captureId?}: the snapshot. Main thread.
void read_window_size_diagnostics(shell::Invoke call);
// {captureId}: the snapshot. Main thread.
void stop_window_size_diagnostics(shell::Invoke call);
// {}: the snapshot. Main thread.
void get_mini_growth_native_diagnostics(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
