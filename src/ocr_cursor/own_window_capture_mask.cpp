#include "src/ocr_cursor/own_window_capture_mask.h"

#include <fmt/format.h>

#include <atomic>

#include "src/platform/os_info.h"
#include "src/platform/windowing.h"

namespace velquist_lib::ocr_cursor {

namespace {

std::atomic<std::uint64_t> next_token{1};

std::uint64_t new_token() {
  for (;;) {
    const std::uint64_t token = next_token.fetch_add(1);
    if (token != 0 && token != ~std::uint64_t{0}) return token;
  }
}

bool can_exclude_windows() {
  static const bool supported = [] {
    auto version = platform::rtl_get_version();
    return version && version->major >= 10 && version->build > 19040;
  }();
  return supported;
}

std::uint32_t affinity_error_code(const platform::Win32Error& error) {
  return static_cast<std::uint32_t>(platform::hresult_from_win32(error.code));
}

}  // namespace

std::string format_display_affinity_error(std::uint32_t native_error_code) {
  return fmt::format("SetWindowDisplayAffinity failed (nativeErrorCode={:#010x})", native_error_code);
}

core::Result<std::optional<WindowCaptureExclusion>> exclude_window_from_capture(platform::Hwnd hwnd) {
  if (!can_exclude_windows()) return std::optional<WindowCaptureExclusion>{};
  const std::uintptr_t held = platform::get_prop(hwnd, capture_mask_marker);
  if (held != 0 && held != ~std::uintptr_t{0}) return core::fail("screenshot capture mask already owns this window instance");
  const std::uint64_t token = new_token();
  if (auto marked = platform::set_prop(hwnd, capture_mask_marker, static_cast<std::uintptr_t>(token)); !marked) {
    return core::fail("mark window instance before screenshot failed: " +
                      platform::hresult_hex(platform::hresult_from_win32(marked.error().code)));
  }
  auto previous = platform::get_window_display_affinity(hwnd);
  if (!previous) {
    platform::remove_prop(hwnd, capture_mask_marker);
    return core::fail("exclude window from screenshot capture failed: GetWindowDisplayAffinity failed: " +
                      platform::hresult_hex(platform::hresult_from_win32(previous.error().code)));
  }
  if (auto set = platform::set_window_display_affinity(hwnd, platform::wda::excludefromcapture); !set) {
    platform::remove_prop(hwnd, capture_mask_marker);
    return core::fail("exclude window from screenshot capture failed: " +
                      format_display_affinity_error(affinity_error_code(set.error())));
  }
  if (platform::get_prop(hwnd, capture_mask_marker) != static_cast<std::uintptr_t>(token)) {
    (void)platform::set_window_display_affinity(hwnd, *previous);
    return core::fail("window marker changed while applying screenshot capture mask");
  }
  return std::optional(WindowCaptureExclusion{hwnd, *previous, token});
}

core::Status restore_window_capture(const WindowCaptureExclusion& exclusion) {
  // A window that is gone, or that another owner's marker took, is not ours to touch.
  if (!platform::is_window(exclusion.hwnd)) return {};
  if (platform::get_prop(exclusion.hwnd, capture_mask_marker) != static_cast<std::uintptr_t>(exclusion.instance_token)) {
    return {};
  }
  if (auto set = platform::set_window_display_affinity(exclusion.hwnd, exclusion.previous_affinity); !set) {
    return core::fail("restore capture affinity failed: SetWindowDisplayAffinity restore failed: " +
                      format_display_affinity_error(affinity_error_code(set.error())));
  }
  platform::remove_prop(exclusion.hwnd, capture_mask_marker);
  return {};
}

core::Result<OwnWindowCaptureMask> OwnWindowCaptureMask::apply() {
  OwnWindowCaptureMask mask;
  const platform::ProcessId self = platform::get_current_process_id();
  for (platform::Hwnd hwnd : platform::enum_windows()) {
    platform::ProcessId owner = 0;
    platform::get_window_thread_process_id(hwnd, &owner);
    if (owner != self || !platform::is_window_visible(hwnd)) continue;
    auto excluded = exclude_window_from_capture(hwnd);
    if (!excluded) {
      (void)mask.release();
      return std::unexpected(std::move(excluded).error());
    }
    if (*excluded) mask.exclusions_.push_back(**excluded);
  }
  return mask;
}

OwnWindowCaptureMask::OwnWindowCaptureMask(OwnWindowCaptureMask&& other) noexcept
    : exclusions_(std::move(other.exclusions_)) {
  other.exclusions_.clear();
}

OwnWindowCaptureMask::~OwnWindowCaptureMask() { (void)release(); }

core::Status OwnWindowCaptureMask::release() {
  core::Status first;
  for (const WindowCaptureExclusion& exclusion : exclusions_) {
    core::Status restored = restore_window_capture(exclusion);
    if (!restored && first) first = std::move(restored);
  }
  exclusions_.clear();
  return first;
}

}  // namespace velquist_lib::ocr_cursor
