#pragma once

#include <cstdint>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// The Desktop Window Manager as the window chrome uses it: per-window
// attributes (DwmSetWindowAttribute / DwmGetWindowAttribute, 4-byte values),
// the frame extended into the client area, composition, DwmFlush, and user32's
// composition attribute for the accent (acrylic) that Windows loads at run
// time. Windows: dwmapi and user32; the stand-in: the desktop model's DWM,
// whose calls fail with scripted HRESULTs by the call's name.
namespace platform {

// DWMWINDOWATTRIBUTE values the product writes or reads.
namespace dwmwa {
inline constexpr std::uint32_t cloaked = 14;
inline constexpr std::uint32_t use_immersive_dark_mode = 20;
inline constexpr std::uint32_t window_corner_preference = 33;
inline constexpr std::uint32_t border_color = 34;
inline constexpr std::uint32_t caption_color = 35;
inline constexpr std::uint32_t text_color = 36;
inline constexpr std::uint32_t systembackdrop_type = 38;
}  // namespace dwmwa

// DWM_WINDOW_CORNER_PREFERENCE.
namespace dwmwcp {
inline constexpr std::uint32_t default_ = 0;
inline constexpr std::uint32_t donotround = 1;
inline constexpr std::uint32_t round = 2;
inline constexpr std::uint32_t roundsmall = 3;
}  // namespace dwmwcp

// DWM_SYSTEMBACKDROP_TYPE.
namespace dwmsbt {
inline constexpr std::uint32_t auto_ = 0;
inline constexpr std::uint32_t none = 1;
inline constexpr std::uint32_t mainwindow = 2;
inline constexpr std::uint32_t transientwindow = 3;
inline constexpr std::uint32_t tabbedwindow = 4;
}  // namespace dwmsbt

// Colour attribute values besides a COLORREF (0x00BBGGRR).
inline constexpr std::uint32_t dwmwa_color_none = 0xFFFFFFFEu;
inline constexpr std::uint32_t dwmwa_color_default = 0xFFFFFFFFu;

// The first builds that know an attribute; earlier ones answer E_INVALIDARG.
inline constexpr std::uint32_t dwm_dark_mode_first_build = 18985;
inline constexpr std::uint32_t dwm_corner_first_build = 22000;
inline constexpr std::uint32_t dwm_backdrop_first_build = 22621;

// MARGINS; all -1 extends the frame over the whole client area ("sheet of glass").
struct DwmMargins {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t top = 0;
  std::int32_t bottom = 0;
  auto operator<=>(const DwmMargins&) const = default;
};

// SetWindowCompositionAttribute's accent record (WCA_ACCENT_POLICY, 19).
namespace accent_state {
inline constexpr std::uint32_t disabled = 0;
inline constexpr std::uint32_t enable_gradient = 1;
inline constexpr std::uint32_t enable_transparentgradient = 2;
inline constexpr std::uint32_t enable_blurbehind = 3;
inline constexpr std::uint32_t enable_acrylicblurbehind = 4;
}  // namespace accent_state

inline constexpr std::uint32_t wca_accent_policy = 19;

struct AccentPolicy {
  std::uint32_t accent_state = 0;  // accent_state::
  std::uint32_t accent_flags = 0;
  std::uint32_t gradient_color = 0;  // 0xAABBGGRR
  std::uint32_t animation_id = 0;
  auto operator<=>(const AccentPolicy&) const = default;
};

// HRESULTs of the calls besides those in desktop_types.h.
namespace hresult {
inline constexpr HResult e_handle = static_cast<HResult>(0x80070006u);
}  // namespace hresult

// Sets a 4-byte attribute. E_HANDLE for a window that is not one; E_INVALIDARG
// for an attribute the running build does not know.
HResultResult<void> dwm_set_window_attribute(Hwnd hwnd, std::uint32_t attribute,
                                             std::uint32_t value);
// Reads a 4-byte attribute.
HResultResult<std::uint32_t> dwm_get_window_attribute(Hwnd hwnd, std::uint32_t attribute);
HResultResult<void> dwm_extend_frame_into_client_area(Hwnd hwnd, const DwmMargins& margins);
HResultResult<bool> dwm_is_composition_enabled();
// Waits for the next composition pass.
HResultResult<void> dwm_flush();

// SetWindowCompositionAttribute(WCA_ACCENT_POLICY). Fails with
// ERROR_PROC_NOT_FOUND when user32 has no such call; false when the call
// refused the accent.
Win32Result<bool> set_window_accent_policy(Hwnd hwnd, const AccentPolicy& accent);

}  // namespace platform
