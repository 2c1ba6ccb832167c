#pragma once

#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/native_screenshot_overlay/overlay_records.h"
#include "src/platform/display.h"

// Freezing the monitors for the overlay: the enumeration, and one monitor's
// whole picture in physical pixels with its place and scale. The capture is
// the Graphics Capture port's, whose calls are serialised by its own gate.
namespace velquist_lib::native_screenshot_overlay {

struct CapturedMonitorImage {
  CapturedMonitor monitor;
  SharedRgbaImage image;
};

// "wgc monitor enumeration failed: " and the system's text.
core::Result<std::vector<platform::Hmonitor>> enumerate_screenshot_monitors();

// Blocking. "wgc capture failed: ", "wgc scale_factor failed: ",
// "monitor.x failed: " or "monitor.y failed: " and the cause.
core::Result<CapturedMonitorImage> capture_screenshot_monitor(platform::Hmonitor monitor,
                                                              std::uint64_t index);

}  // namespace velquist_lib::native_screenshot_overlay
