// The DWM port on the desktop model's DWM.
#include "src/platform/dwm.h"

#include "src/platform/standin/desktop/dwm_model.h"
#include "src/platform/standin/desktop/window_internals.h"

namespace platform {

using standin::DesktopState;
using standin::dwm_model;
using standin::DwmModel;
using standin::fault_hresult;
using standin::fault_of;
using standin::model;
using standin::OsVersionSpec;
using standin::win32_fail;

namespace {

std::unexpected<HResult> hresult_fail(HResult value) {
  return std::unexpected(value);
}

bool window_exists(DesktopState& state, Hwnd hwnd) {
  std::lock_guard lock(state.mutex);
  return state.find_window_locked(hwnd) != nullptr;
}

// Whether the running build knows the attribute (the ones the product uses).
bool build_knows(DesktopState& state, std::uint32_t attribute) {
  std::optional<OsVersionSpec> version;
  {
    std::lock_guard lock(state.mutex);
    version = state.os_version;
  }
  const std::uint32_t build = version ? version->build : 0;
  switch (attribute) {
    case dwmwa::cloaked:  // read-only; a window of the model is never cloaked
      return true;
    case dwmwa::use_immersive_dark_mode:
      return build >= dwm_dark_mode_first_build;
    case dwmwa::window_corner_preference:
    case dwmwa::border_color:
    case dwmwa::caption_color:
    case dwmwa::text_color:
      return build >= dwm_corner_first_build;
    case dwmwa::systembackdrop_type:
      return build >= dwm_backdrop_first_build;
    default:
      return false;
  }
}

}  // namespace

HResultResult<void> dwm_set_window_attribute(Hwnd hwnd, std::uint32_t attribute,
                                             std::uint32_t value) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "DwmSetWindowAttribute"))
    return hresult_fail(fault_hresult(*fault));
  if (!window_exists(state, hwnd)) return hresult_fail(hresult::e_handle);
  if (!build_knows(state, attribute) || attribute == dwmwa::cloaked)
    return hresult_fail(hresult::e_invalidarg);
  dwm_model(state.owner).store_attribute(hwnd, attribute, value);
  return {};
}

HResultResult<std::uint32_t> dwm_get_window_attribute(Hwnd hwnd, std::uint32_t attribute) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "DwmGetWindowAttribute"))
    return hresult_fail(fault_hresult(*fault));
  if (!window_exists(state, hwnd)) return hresult_fail(hresult::e_handle);
  if (!build_knows(state, attribute)) return hresult_fail(hresult::e_invalidarg);
  if (auto stored = dwm_model(state.owner).attribute(hwnd, attribute)) return *stored;
  // What a window that nobody set answers.
  switch (attribute) {
    case dwmwa::border_color:
    case dwmwa::caption_color:
    case dwmwa::text_color:
      return dwmwa_color_default;
    default:
      return 0u;
  }
}

HResultResult<void> dwm_extend_frame_into_client_area(Hwnd hwnd, const DwmMargins& margins) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "DwmExtendFrameIntoClientArea"))
    return hresult_fail(fault_hresult(*fault));
  if (!window_exists(state, hwnd)) return hresult_fail(hresult::e_handle);
  DwmModel& dwm = dwm_model(state.owner);
  if (!dwm.composition_enabled()) return hresult_fail(hresult::dwm_e_compositiondisabled);
  dwm.store_frame_extension(hwnd, margins);
  return {};
}

HResultResult<bool> dwm_is_composition_enabled() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "DwmIsCompositionEnabled"))
    return hresult_fail(fault_hresult(*fault));
  return dwm_model(state.owner).composition_enabled();
}

HResultResult<void> dwm_flush() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "DwmFlush")) return hresult_fail(fault_hresult(*fault));
  DwmModel& dwm = dwm_model(state.owner);
  if (!dwm.composition_enabled()) return hresult_fail(hresult::dwm_e_compositiondisabled);
  dwm.count_flush();
  return {};
}

Win32Result<bool> set_window_accent_policy(Hwnd hwnd, const AccentPolicy& accent) {
  DesktopState& state = model();
  DwmModel& dwm = dwm_model(state.owner);
  if (!dwm.accent_call_available()) return win32_fail(error_code::proc_not_found);
  if (fault_of(state, "SetWindowCompositionAttribute")) return false;
  if (!window_exists(state, hwnd)) return false;
  dwm.store_accent(hwnd, accent);
  return true;
}

}  // namespace platform
