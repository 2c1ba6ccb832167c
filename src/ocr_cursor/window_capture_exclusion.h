#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

namespace shell {
class App;
}  // namespace shell

// One application window kept out of the program's own screen captures: its
// display affinity becomes WDA_EXCLUDEFROMCAPTURE and the window carries the
// marker property "Velquist.CaptureWindowMask.Instance" with a token, so only
// the owner of the exclusion undoes it. Systems older than Windows 10 build
// 19041 cannot exclude a window and are left alone.
namespace velquist_lib::ocr_cursor {

inline constexpr const char* capture_window_marker = "Velquist.CaptureWindowMask.Instance";

struct WindowCaptureExclusion {
  // excluded: affinity changed and marker set; marker_only: the exclusion
  // failed and so did the marker's removal, which a later restore retries.
  enum class Kind { excluded, marker_only };
  Kind kind = Kind::excluded;
  std::uint32_t previous_affinity = 0;  // excluded only
  platform::Hwnd hwnd;
  std::uint64_t instance_token = 0;
};

// "SetWindowDisplayAffinity failed (nativeErrorCode=0x80070005)".
std::string format_display_affinity_error(std::uint32_t native_error_code);

// Whether this system can exclude windows from capture (read once).
bool window_capture_exclusion_supported();

// The next marker token of the process, never 0 or 2^64-1.
std::uint64_t next_capture_window_token();

// Removes the marker; fails when there was none or it held another token
// (the property is gone all the same then).
core::Status remove_capture_window_marker(platform::Hwnd hwnd, std::uint64_t instance_token);

// What the window-thread step answers: a record, no change, or a failure
// that may leave a marker_only record behind.
struct CaptureMaskStepOutcome {
  std::optional<WindowCaptureExclusion> record;
  std::optional<std::string> error;
};

// Window thread: excludes the window labelled "capsule" (ocr_panel false) or
// "ocr"; a hidden OCR panel is left as it is.
CaptureMaskStepOutcome set_window_capture_mask(shell::App& app, std::string_view label,
                                               bool ocr_panel);

// Any thread but the window thread, under the caller's lock: excludes the
// window on the window thread (2 s to start, "apply screenshot capture mask")
// unless its slot already holds a record or the system cannot exclude
// windows. Answers whether something changed; a new record (also the
// marker_only record of some failures) goes into the slot.
core::Result<bool> apply_capture_mask_on_window_thread(shell::App& app, bool ocr_panel,
                                                       std::optional<WindowCaptureExclusion>& slot);

// Window thread: gives the window its previous affinity back and removes the
// marker; a window that is gone, or whose marker another owner holds, is
// left alone.
core::Status restore_window_capture_affinity(const WindowCaptureExclusion& exclusion,
                                             std::string_view label);

}  // namespace velquist_lib::ocr_cursor
