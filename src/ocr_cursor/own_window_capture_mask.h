#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// Keeps the program's own top-level windows (panels, capsule, word
// highlights) out of the frames it captures itself: each visible window of
// this process gets the display affinity WDA_EXCLUDEFROMCAPTURE and the
// marker property "Velquist.CaptureWindowMask.Instance" holding a token, and
// gets its previous affinity back when the mask is released, unless another
// owner's marker took the window meanwhile. Windows older than 10 build 19041
// cannot exclude a window and are left as they are.
namespace velquist_lib::ocr_cursor {

inline constexpr const char* capture_mask_marker = "Velquist.CaptureWindowMask.Instance";

struct WindowCaptureExclusion {
  platform::Hwnd hwnd;
  std::uint32_t previous_affinity = 0;
  std::uint64_t instance_token = 0;
};

// "SetWindowDisplayAffinity failed (nativeErrorCode=0x80070005)".
std::string format_display_affinity_error(std::uint32_t native_error_code);

class OwnWindowCaptureMask {
 public:
  // Excludes every visible window of this process; on a failure the windows
  // already excluded are given back and the failure is returned.
  static core::Result<OwnWindowCaptureMask> apply();

  OwnWindowCaptureMask(OwnWindowCaptureMask&& other) noexcept;
  OwnWindowCaptureMask& operator=(OwnWindowCaptureMask&&) = delete;
  ~OwnWindowCaptureMask();

  // Gives every window back; the first failure is returned, every window is
  // still tried. A second release does nothing.
  core::Status release();

  const std::vector<WindowCaptureExclusion>& exclusions() const { return exclusions_; }

 private:
  OwnWindowCaptureMask() = default;
  std::vector<WindowCaptureExclusion> exclusions_;
};

// One window: excluded with a fresh marker; none when the system cannot
// exclude windows.
core::Result<std::optional<WindowCaptureExclusion>> exclude_window_from_capture(platform::Hwnd hwnd);
core::Status restore_window_capture(const WindowCaptureExclusion& exclusion);

}  // namespace velquist_lib::ocr_cursor
