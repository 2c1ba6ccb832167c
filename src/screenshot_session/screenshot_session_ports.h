#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/native_screenshot_overlay/overlay_records.h"
#include "src/platform/desktop_types.h"

// What a screenshot session asks of the program around it; the app's own
// set is screenshot_session_app_ports.h, tests give their own.
namespace velquist_lib::screenshot_session {

// The program's windows kept out of the capture until released.
class CaptureMask {
 public:
  virtual ~CaptureMask() = default;
  // The windows back; a failure keeps the mask held.
  virtual core::Status release() = 0;
  // The same on a failure path: a failure is only logged, and the highlight
  // windows get their capture visibility back in any case.
  virtual void restore() = 0;
};

struct ManagedImageImport {
  core::Json handle;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ScreenshotSessionPorts {
  // To every window; fails with why it did not reach one.
  std::function<core::Status(std::string_view event, const core::Json& payload)> emit;
  std::function<core::Result<std::unique_ptr<CaptureMask>>(bool source_is_ocr)> apply_mask;
  std::function<core::Result<platform::Point>()> cursor;
  // The window runtime's record of the overlay surface.
  std::function<core::Status()> lock_window_runtime;
  std::function<void()> release_window_runtime;
  std::function<void(std::string_view phase)> memory_phase;
  // The file's picture as a managed image; the error is the text the event carries.
  std::function<core::Result<ManagedImageImport>(const std::filesystem::path& path)> import_image;
  // Work that blocks (captures, the completion's waits) on a thread of a pool.
  std::function<void(std::function<void()>)> spawn_blocking;
  std::function<core::Status(native_screenshot_overlay::NativeOverlayLaunch)> start_overlay;
  std::filesystem::path temp_folder;
};

}  // namespace velquist_lib::screenshot_session
