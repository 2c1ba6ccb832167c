#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/application_window_runtime/windows_compat_chrome_apply.h"
#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// The translucent acrylic backdrop behind the transparent pages: whether the
// process wants it (the user's transparency effects, decided once), the
// accent that switches it on a window, the DWM frame extended over the client
// area, and the whole material of a catalogue window. Window thread.
namespace velquist_lib::application_window_runtime {

enum class WindowsBackdropMode : std::uint8_t { acrylic = 0, solid = 1 };

// "Acrylic", "Solid" (logs).
std::string_view windows_backdrop_mode_debug_name(WindowsBackdropMode mode);
// "acrylic", "solid" (the renderer's wire texts).
std::string_view windows_backdrop_mode_text(WindowsBackdropMode mode);

// Reads the transparency-effects setting now and logs the outcome; an
// unreadable setting gives acrylic.
WindowsBackdropMode read_windows_backdrop_mode();
// The first answer of read_windows_backdrop_mode, kept for the process.
WindowsBackdropMode resolve_windows_backdrop_mode();

struct AcrylicTint {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 1;
};

// (alpha << 24) | (blue << 16) | (green << 8) | red, alpha 0 sent as 1.
std::uint32_t acrylic_gradient_color(const AcrylicTint& tint);

core::Status set_window_acrylic(platform::Hwnd hwnd, const AcrylicTint& tint);
core::Status disable_window_acrylic(platform::Hwnd hwnd);
// All margins -1 when extended, 0 otherwise.
core::Status set_dwm_frame_extension(platform::Hwnd hwnd, bool extended);

// The material of a catalogue window in the given backdrop mode: acrylic (or
// none, solid), the frame extension and the compatibility chrome. Fails with
// the collected texts joined by "; ".
core::Status apply_window_vibrancy(const ChromeEnvironment& environment, WindowsBackdropMode mode,
                                   std::string_view label, platform::Hwnd hwnd);

}  // namespace velquist_lib::application_window_runtime
