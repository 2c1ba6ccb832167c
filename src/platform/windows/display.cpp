// The display port on user32 and shcore.
#include "src/platform/display.h"

#include <windows.h>
#include <shellscalingapi.h>

#include "src/platform/windows/native_handles.h"
#include "src/platform/windows/wide.h"

namespace platform {

namespace {

HMONITOR to_hmonitor(Hmonitor monitor) {
  return reinterpret_cast<HMONITOR>(monitor.value);
}
Hmonitor from_native(HMONITOR monitor) {
  return Hmonitor{reinterpret_cast<std::uintptr_t>(monitor)};
}
using windows::from_rect;

// MDT_EFFECTIVE_DPI.
constexpr int effective_dpi_type = 0;

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM into) {
  reinterpret_cast<std::vector<Hmonitor>*>(into)->push_back(from_native(monitor));
  return TRUE;
}

}  // namespace

Win32Result<std::vector<Hmonitor>> enum_display_monitors() {
  std::vector<Hmonitor> monitors;
  if (!EnumDisplayMonitors(nullptr, nullptr, collect_monitor,
                           reinterpret_cast<LPARAM>(&monitors))) {
    return std::unexpected(Win32Error{static_cast<std::uint32_t>(GetLastError())});
  }
  return monitors;
}

Win32Result<MonitorInfo> get_monitor_info(Hmonitor monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(to_hmonitor(monitor), &info)) {
    const DWORD code = GetLastError();
    return std::unexpected(
        Win32Error{code == 0 ? error_code::invalid_parameter : static_cast<std::uint32_t>(code)});
  }
  MonitorInfo out;
  out.monitor = from_rect(info.rcMonitor);
  out.work = from_rect(info.rcWork);
  out.flags = info.dwFlags;
  out.device_name = windows::from_wide(info.szDevice);
  return out;
}

Hmonitor monitor_from_point(Point point, std::uint32_t flags) {
  return from_native(MonitorFromPoint(POINT{point.x, point.y}, flags));
}

Hmonitor monitor_from_rect(const Rect& rect, std::uint32_t flags) {
  const RECT r{rect.left, rect.top, rect.right, rect.bottom};
  return from_native(MonitorFromRect(&r, flags));
}

Hmonitor monitor_from_window(Hwnd hwnd, std::uint32_t flags) {
  return from_native(MonitorFromWindow(reinterpret_cast<HWND>(hwnd.value), flags));
}

HResultResult<std::uint32_t> get_dpi_for_monitor(Hmonitor monitor) {
  // shcore is looked up at run time: a missing export is an answer, not a start-up failure.
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto get_dpi = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore == nullptr ? nullptr
                             : reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(
                                   GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  if (get_dpi == nullptr) return std::unexpected(hresult::e_notimpl);
  UINT x = 0;
  UINT y = 0;
  const HRESULT hr = get_dpi(to_hmonitor(monitor), effective_dpi_type, &x, &y);
  if (FAILED(hr)) return std::unexpected(static_cast<HResult>(hr));
  return static_cast<std::uint32_t>(x);
}

}  // namespace platform
