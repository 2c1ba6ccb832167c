#pragma once

#include <cstdint>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// What the running Windows is and how its user set it up: the version as
// ntdll's RtlGetVersion answers it (loaded at run time; absent when the call
// is missing or fails), and the UI settings the window chrome follows
// (Windows.UI.ViewManagement.UISettings: transparency effects, accent colour).
// Windows: ntdll and WinRT; the stand-in: the desktop model's settings.
namespace platform {

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  auto operator<=>(const OsVersion&) const = default;
};

// The first Windows 11 build.
inline constexpr std::uint32_t windows_11_first_build = 22000;

// RtlGetVersion's record; fails with the NTSTATUS when the call is missing
// (STATUS_PROCEDURE_NOT_FOUND) or answered another status.
core::Result<OsVersion, std::int32_t> rtl_get_version();

inline constexpr std::int32_t status_procedure_not_found = static_cast<std::int32_t>(0xC000007Au);

// UISettings (IUISettings4.AdvancedEffectsEnabled): the user's "Transparency
// effects" switch. Fails with the HRESULT of the activation or the read.
HResultResult<bool> ui_advanced_effects_enabled();

// UISettings (IUISettings3.GetColorValue(UIColorType.Accent)), 0xAARRGGBB.
HResultResult<std::uint32_t> ui_accent_color();

// UISettings (IUISettings3.GetColorValue(UIColorType.Foreground)), 0xAARRGGBB:
// light text when the user chose the dark app mode.
HResultResult<std::uint32_t> ui_foreground_color();

}  // namespace platform
