#include "src/application_window_runtime/window_material.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "src/application_window_runtime/frame_refresh.h"
#include "src/platform/dwm.h"
#include "src/platform/hresult_error_text.h"
#include "src/platform/os_info.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;

namespace {

constexpr AcrylicTint default_tint{0, 0, 0, 1};

// Sends the accent; fails with the text of a missing call.
core::Result<bool> send_accent(platform::Hwnd hwnd, const platform::AccentPolicy& accent) {
  auto sent = platform::set_window_accent_policy(hwnd, accent);
  if (!sent) {
    if (sent.error().code == platform::error_code::proc_not_found) {
      return core::fail("SetWindowCompositionAttribute is unavailable");
    }
    return core::fail(
        "load user32.dll for acrylic: " +
        platform::hresult_error_text(platform::hresult_from_win32(sent.error().code)));
  }
  return *sent;
}

}  // namespace

std::string_view windows_backdrop_mode_debug_name(WindowsBackdropMode mode) {
  return mode == WindowsBackdropMode::solid ? "Solid" : "Acrylic";
}

std::string_view windows_backdrop_mode_text(WindowsBackdropMode mode) {
  return mode == WindowsBackdropMode::solid ? "solid" : "acrylic";
}

WindowsBackdropMode read_windows_backdrop_mode() {
  auto enabled = platform::ui_advanced_effects_enabled();
  if (!enabled) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[windows-backdrop] event=mode-resolved outcome=acrylic "
                    "source=advanced-effects-unavailable "
                    "error={}",
                    platform::hresult_error_text(enabled.error()));
    return WindowsBackdropMode::acrylic;
  }
  if (*enabled) {
    VQ_LOG_SEMANTIC(
        rl::SemanticLogKind::step,
        "[windows-backdrop] event=mode-resolved outcome=acrylic source=advanced-effects-enabled");
    return WindowsBackdropMode::acrylic;
  }
  VQ_LOG_SEMANTIC(
      rl::SemanticLogKind::step,
      "[windows-backdrop] event=mode-resolved outcome=solid source=advanced-effects-disabled");
  return WindowsBackdropMode::solid;
}

WindowsBackdropMode resolve_windows_backdrop_mode() {
  static const WindowsBackdropMode mode = read_windows_backdrop_mode();
  return mode;
}

std::uint32_t acrylic_gradient_color(const AcrylicTint& tint) {
  const std::uint32_t alpha = tint.alpha < 1 ? 1u : tint.alpha;
  return (alpha << 24) | (static_cast<std::uint32_t>(tint.blue) << 16) |
         (static_cast<std::uint32_t>(tint.green) << 8) | tint.red;
}

core::Status set_window_acrylic(platform::Hwnd hwnd, const AcrylicTint& tint) {
  // A disabled accent first, so the new tint is taken even when acrylic was on.
  (void)TRY(send_accent(hwnd, platform::AccentPolicy{}));
  const platform::AccentPolicy acrylic{platform::accent_state::enable_acrylicblurbehind, 0,
                                       acrylic_gradient_color(tint), 0};
  if (!TRY(send_accent(hwnd, acrylic)))
    return core::fail("SetWindowCompositionAttribute rejected acrylic");
  auto refreshed =
      platform::set_window_pos(hwnd, platform::null_hwnd, 0, 0, 0, 0, frame_refresh_flags);
  if (!refreshed) {
    return core::fail(
        "refresh acrylic frame: " +
        platform::hresult_error_text(platform::hresult_from_win32(refreshed.error().code)));
  }
  return {};
}

core::Status disable_window_acrylic(platform::Hwnd hwnd) {
  auto sent = platform::set_window_accent_policy(hwnd, platform::AccentPolicy{});
  if (!sent) {
    if (sent.error().code == platform::error_code::proc_not_found) {
      return core::fail("SetWindowCompositionAttribute is unavailable");
    }
    return core::fail(
        "load user32.dll to disable acrylic: " +
        platform::hresult_error_text(platform::hresult_from_win32(sent.error().code)));
  }
  if (!*sent) return core::fail("SetWindowCompositionAttribute rejected acrylic disable");
  return {};
}

core::Status set_dwm_frame_extension(platform::Hwnd hwnd, bool extended) {
  const std::int32_t margin = extended ? -1 : 0;
  auto set = platform::dwm_extend_frame_into_client_area(hwnd, {margin, margin, margin, margin});
  if (!set) {
    return core::fail(fmt::format("set DWM frame extension extended={}: {}",
                                  extended ? "true" : "false",
                                  platform::hresult_error_text(set.error())));
  }
  return {};
}

core::Status apply_window_vibrancy(const ChromeEnvironment& environment, WindowsBackdropMode mode,
                                   std::string_view label, platform::Hwnd hwnd) {
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[vibrancy] '{}' backdrop_mode={} tint=({},{},{},{})",
                  label, windows_backdrop_mode_debug_name(mode), default_tint.red,
                  default_tint.green, default_tint.blue, default_tint.alpha);
  std::vector<std::string> failures;
  if (mode == WindowsBackdropMode::solid) {
    if (auto disabled = disable_window_acrylic(hwnd); !disabled) {
      VQ_LOG_SEMANTIC(
          rl::SemanticLogKind::degraded,
          "[vibrancy] event=application-window-material-disable outcome=solid-renderer-fallback "
          "label={} error={}",
          label, disabled.error());
    }
  } else if (auto acrylic = set_window_acrylic(hwnd, default_tint); !acrylic) {
    failures.push_back(acrylic.error());
  }
  if (auto extended = set_dwm_frame_extension(hwnd, true); !extended)
    failures.push_back(extended.error());
  apply_dwm_window_attributes(environment, label, hwnd);
  if (failures.empty()) return {};
  return core::fail(fmt::format("{}", fmt::join(failures, "; ")));
}

}  // namespace velquist_lib::application_window_runtime
