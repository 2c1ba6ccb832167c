#pragma once

#include "src/core/result.h"
#include "src/native_screenshot_overlay/overlay_records.h"

// The screenshot overlay's own thread: one topmost popup window per frozen
// monitor, readiness sent once, at most one outcome, its windows destroyed,
// then the exited flag and the active-overlay slot cleared, whatever happened.
namespace velquist_lib::native_screenshot_overlay {

// The thread's body; blocks until the overlay ends.
void run_native_screenshot_overlay_thread(NativeOverlayLaunch launch);

// Starts the body on a thread of its own named after the session; fails with
// the system's text when no thread could be made.
core::Status start_native_screenshot_overlay_thread(NativeOverlayLaunch launch);

}  // namespace velquist_lib::native_screenshot_overlay
