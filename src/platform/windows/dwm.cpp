#include "src/platform/dwm.h"

#include <windows.h>
#include <dwmapi.h>

#include "src/platform/windows/window_procedures.h"

namespace platform {

namespace {

using windows::to_hwnd;

HResultResult<void> checked(HRESULT result) {
  if (FAILED(result)) return std::unexpected(static_cast<HResult>(result));
  return {};
}

// user32's undocumented composition-attribute call, as Windows has it.
struct CompositionAttributeData {
  DWORD attribute;
  PVOID data;
  SIZE_T size;
};
using SetWindowCompositionAttributeCall = BOOL(WINAPI*)(HWND, CompositionAttributeData*);

}  // namespace

HResultResult<void> dwm_set_window_attribute(Hwnd hwnd, std::uint32_t attribute,
                                             std::uint32_t value) {
  DWORD data = value;
  return checked(DwmSetWindowAttribute(to_hwnd(hwnd), attribute, &data, sizeof(data)));
}

HResultResult<std::uint32_t> dwm_get_window_attribute(Hwnd hwnd, std::uint32_t attribute) {
  DWORD data = 0;
  if (HRESULT result = DwmGetWindowAttribute(to_hwnd(hwnd), attribute, &data, sizeof(data));
      FAILED(result)) {
    return std::unexpected(static_cast<HResult>(result));
  }
  return static_cast<std::uint32_t>(data);
}

HResultResult<void> dwm_extend_frame_into_client_area(Hwnd hwnd, const DwmMargins& margins) {
  MARGINS native_margins{margins.left, margins.right, margins.top, margins.bottom};
  return checked(DwmExtendFrameIntoClientArea(to_hwnd(hwnd), &native_margins));
}

HResultResult<bool> dwm_is_composition_enabled() {
  BOOL enabled = FALSE;
  if (HRESULT result = DwmIsCompositionEnabled(&enabled); FAILED(result)) {
    return std::unexpected(static_cast<HResult>(result));
  }
  return enabled != FALSE;
}

HResultResult<void> dwm_flush() {
  return checked(DwmFlush());
}

Win32Result<bool> set_window_accent_policy(Hwnd hwnd, const AccentPolicy& accent) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) user32 = LoadLibraryW(L"user32.dll");
  if (user32 == nullptr)
    return std::unexpected(Win32Error{static_cast<std::uint32_t>(GetLastError())});
  auto call = reinterpret_cast<SetWindowCompositionAttributeCall>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetWindowCompositionAttribute")));
  if (call == nullptr) return std::unexpected(Win32Error{error_code::proc_not_found});
  AccentPolicy record = accent;
  CompositionAttributeData data{wca_accent_policy, &record, sizeof(record)};
  return call(to_hwnd(hwnd), &data) != FALSE;
}

}  // namespace platform
