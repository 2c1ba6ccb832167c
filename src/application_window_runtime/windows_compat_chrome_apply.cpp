#include "src/application_window_runtime/windows_compat_chrome_apply.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/application_window_runtime/frame_refresh.h"
#include "src/application_window_runtime/window_catalog.h"
#include "src/application_window_runtime/windows_os_version.h"
#include "src/platform/dwm.h"
#include "src/platform/hresult_error_text.h"
#include "src/platform/window_region.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::application_window_runtime {

namespace rl = runtime_logging;

namespace {

bool has_compat_chrome(std::string_view label) {
  const auto kind = application_window_kind_from_label(label);
  return kind && window_catalog_entry(*kind).compat_chrome;
}

std::string hex8(std::uint32_t value) {
  return fmt::format("{:08X}", value);
}

std::string win32_text(platform::Win32Error error) {
  return platform::hresult_error_text(platform::hresult_from_win32(error.code));
}

std::uint32_t low_word32(std::intptr_t value) {
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<AppliedWindowRegion> WindowRegionCache::find(platform::Hwnd hwnd) {
  auto regions = regions_.lock();
  if (regions.poisoned()) return std::nullopt;
  auto found = regions->find(hwnd.value);
  if (found == regions->end()) return std::nullopt;
  return found->second;
}

void WindowRegionCache::store(platform::Hwnd hwnd, AppliedWindowRegion region) {
  auto regions = regions_.lock();
  if (regions.poisoned()) return;
  (*regions)[hwnd.value] = region;
}

bool WindowRegionCache::forget(platform::Hwnd hwnd) {
  auto regions = regions_.lock();
  if (regions.poisoned()) return false;
  return regions->erase(hwnd.value) > 0;
}

ChromeEnvironment process_chrome_environment() {
  static WindowRegionCache regions;
  return ChromeEnvironment{windows_os_version(), &regions};
}

std::string describe_dwm_attribute_failure(std::uint32_t attribute, platform::HResult error,
                                           const std::optional<WindowsOsVersion>& version) {
  const std::string build = version ? std::to_string(version->build) : "unknown";
  return fmt::format("attr=DWMWINDOWATTRIBUTE({}) build={} error={}", attribute, build,
                     platform::hresult_error_text(error));
}

void refresh_window_chrome_frame(const ChromeEnvironment& environment, std::string_view label,
                                 platform::Hwnd hwnd) {
  if (!has_compat_chrome(label)) return;
  const ChromeWindowStyles current{
      low_word32(platform::get_window_long_ptr(hwnd, platform::gwl::style).value_or(0)),
      low_word32(platform::get_window_long_ptr(hwnd, platform::gwl::exstyle).value_or(0))};
  const ChromeWindowStyles next = compute_chrome_window_styles(
      label, current, resolve_windows_chrome_mode(label, environment.version));
  if (next == current) return;
  if (next.style != current.style) {
    (void)platform::set_window_long_ptr(hwnd, platform::gwl::style,
                                        static_cast<std::intptr_t>(next.style));
  }
  if (next.ex_style != current.ex_style) {
    (void)platform::set_window_long_ptr(hwnd, platform::gwl::exstyle,
                                        static_cast<std::intptr_t>(next.ex_style));
  }
  const ChromeWindowStyles actual{
      low_word32(platform::get_window_long_ptr(hwnd, platform::gwl::style).value_or(0)),
      low_word32(platform::get_window_long_ptr(hwnd, platform::gwl::exstyle).value_or(0))};
  const bool mismatch = actual != next;
  if (mismatch) {
    VQ_LOG_SEMANTIC(
        rl::SemanticLogKind::degraded,
        "[windows-compat] {} chrome style apply failed styleOld=0x{} styleExpected=0x{} "
        "styleActual=0x{} exStyleOld=0x{} exStyleExpected=0x{} exStyleActual=0x{}",
        label, hex8(current.style), hex8(next.style), hex8(actual.style), hex8(current.ex_style),
        hex8(next.ex_style), hex8(actual.ex_style));
  }
  auto refreshed =
      platform::set_window_pos(hwnd, platform::null_hwnd, 0, 0, 0, 0, frame_refresh_flags);
  if (!refreshed) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[windows-compat] {} chrome frame refresh failed error={}", label,
                    win32_text(refreshed.error()));
    return;
  }
  if (!mismatch) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::step,
                    "[windows-compat] {} applied chrome style=0x{}->0x{} exStyle=0x{}->0x{}", label,
                    hex8(current.style), hex8(next.style), hex8(current.ex_style),
                    hex8(next.ex_style));
  }
}

void apply_dwm_window_attributes(const ChromeEnvironment& environment, std::string_view label,
                                 platform::Hwnd hwnd) {
  refresh_window_chrome_frame(environment, label, hwnd);
  switch (resolve_windows_chrome_mode(label, environment.version)) {
    case WindowsChromeMode::rounded_region:
      apply_rounded_window_region(environment, label, hwnd);
      return;
    case WindowsChromeMode::no_custom_chrome:
      clear_window_region(environment, label, hwnd);
      return;
    case WindowsChromeMode::build_unavailable:
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[windows-compat] {} Windows build unavailable; skipping Win11 DWM attrs",
                      label);
      clear_window_region(environment, label, hwnd);
      return;
    case WindowsChromeMode::win11_attributes:
      break;
  }
  if (is_windows_11(environment.version)) {
    auto corner = platform::dwm_set_window_attribute(
        hwnd, platform::dwmwa::window_corner_preference, platform::dwmwcp::round);
    if (!corner) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] {} DWM corner failed: {}",
                      label,
                      describe_dwm_attribute_failure(platform::dwmwa::window_corner_preference,
                                                     corner.error(), environment.version));
    }
  }
  if (is_windows_11(environment.version)) {
    auto border = platform::dwm_set_window_attribute(hwnd, platform::dwmwa::border_color,
                                                     platform::dwmwa_color_none);
    if (!border) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] {} DWM border failed: {}",
                      label,
                      describe_dwm_attribute_failure(platform::dwmwa::border_color, border.error(),
                                                     environment.version));
    }
  }
  clear_window_region(environment, label, hwnd);
}

void apply_rounded_window_region(const ChromeEnvironment& environment, std::string_view label,
                                 platform::Hwnd hwnd) {
  if (platform::is_zoomed(hwnd)) return clear_window_region(environment, label, hwnd);
  auto rect = platform::get_window_rect(hwnd);
  if (!rect) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] {} GetWindowRect failed: {}",
                    label, win32_text(rect.error()));
    return;
  }
  const std::int32_t width = rect->right - rect->left;
  const std::int32_t height = rect->bottom - rect->top;
  if (width <= 0 || height <= 0) return;
  const AppliedWindowRegion wanted{width, height,
                                   rounded_region_radius(platform::get_dpi_for_window(hwnd))};
  if (environment.regions->find(hwnd) == wanted) return;
  auto region = platform::create_round_rect_rgn(platform::Rect{0, 0, width + 1, height + 1},
                                                2 * wanted.radius, 2 * wanted.radius);
  if (!region) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[windows-compat] {} CreateRoundRectRgn failed size={}x{} radius={} "
                    "error=WIN32_ERROR({})",
                    label, width, height, wanted.radius, region.error().code);
    return;
  }
  auto applied = platform::set_window_rgn(hwnd, std::move(*region), true);
  if (!applied) {
    VQ_LOG_SEMANTIC(
        rl::SemanticLogKind::degraded,
        "[windows-compat] {} SetWindowRgn failed size={}x{} radius={} error=WIN32_ERROR({})", label,
        width, height, wanted.radius, applied.error().code);
    return;
  }
  environment.regions->store(hwnd, wanted);
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[windows-compat] {} region applied {}x{} r={}", label,
                  width, height, wanted.radius);
}

void clear_window_region(const ChromeEnvironment& environment, std::string_view label,
                         platform::Hwnd hwnd) {
  if (!forget_window_region(environment, hwnd)) return;
  auto cleared = platform::set_window_rgn(hwnd, std::nullopt, true);
  if (!cleared) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[windows-compat] {} clear SetWindowRgn failed error=WIN32_ERROR({})", label,
                    cleared.error().code);
    return;
  }
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[windows-compat] {} region cleared", label);
}

bool forget_window_region(const ChromeEnvironment& environment, platform::Hwnd hwnd) {
  return environment.regions && environment.regions->forget(hwnd);
}

}  // namespace velquist_lib::application_window_runtime
