// The OS information port on the desktop model.
#include "src/platform/os_info.h"

#include "src/platform/standin/desktop/os_info_model.h"
#include "src/platform/standin/desktop/window_internals.h"

namespace platform {

using standin::DesktopState;
using standin::fault_hresult;
using standin::fault_of;
using standin::model;
using standin::os_info_model;
using standin::OsVersionSpec;

core::Result<OsVersion, std::int32_t> rtl_get_version() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "RtlGetVersion")) {
    return std::unexpected(fault->code == 0 ? status_procedure_not_found
                                            : static_cast<std::int32_t>(fault->code));
  }
  const std::optional<OsVersionSpec> version = state.owner.os_version();
  if (!version) return std::unexpected(status_procedure_not_found);
  return OsVersion{version->major, version->minor, version->build};
}

HResultResult<bool> ui_advanced_effects_enabled() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "UISettings")) return std::unexpected(fault_hresult(*fault));
  if (auto fault = fault_of(state, "UISettings.AdvancedEffectsEnabled"))
    return std::unexpected(fault_hresult(*fault));
  return os_info_model(state.owner).advanced_effects_enabled();
}

HResultResult<std::uint32_t> ui_accent_color() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "UISettings")) return std::unexpected(fault_hresult(*fault));
  if (auto fault = fault_of(state, "UISettings.GetColorValue"))
    return std::unexpected(fault_hresult(*fault));
  return os_info_model(state.owner).accent_argb();
}

HResultResult<std::uint32_t> ui_foreground_color() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "UISettings")) return std::unexpected(fault_hresult(*fault));
  if (auto fault = fault_of(state, "UISettings.GetColorValue"))
    return std::unexpected(fault_hresult(*fault));
  return os_info_model(state.owner).foreground_argb();
}

}  // namespace platform
