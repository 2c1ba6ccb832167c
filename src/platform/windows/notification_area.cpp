#include "src/platform/notification_area.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/window_procedures.h"

namespace platform {

namespace {

using windows::to_hwnd;

GUID to_guid(const TrayGuid& guid) {
  GUID out{};
  out.Data1 = guid.data1;
  out.Data2 = guid.data2;
  out.Data3 = guid.data3;
  std::memcpy(out.Data4, guid.data4.data(), sizeof out.Data4);
  return out;
}

using windows::last_error;

}  // namespace

Win32Result<void> shell_notify_icon(std::uint32_t message, const NotifyIconData& data) {
  NOTIFYICONDATAW record{};
  record.cbSize = sizeof record;
  record.hWnd = to_hwnd(data.hwnd);
  record.uID = data.uid;
  record.uFlags = data.flags;
  record.uCallbackMessage = data.callback_message;
  record.hIcon = reinterpret_cast<HICON>(data.icon.value);
  static_assert(sizeof record.szTip / sizeof record.szTip[0] == notify_icon_tip_units);
  std::memcpy(record.szTip, data.tip.data(), sizeof record.szTip);
  record.guidItem = to_guid(data.guid);
  SetLastError(0);
  if (!Shell_NotifyIconW(message, &record)) return last_error();
  return {};
}

HResultResult<Rect> shell_notify_icon_get_rect(const NotifyIconIdentifier& identifier) {
  NOTIFYICONIDENTIFIER record{};
  record.cbSize = sizeof record;
  record.hWnd = to_hwnd(identifier.hwnd);
  record.uID = identifier.uid;
  if (identifier.guid) record.guidItem = to_guid(*identifier.guid);
  RECT rect{};
  const HRESULT result = Shell_NotifyIconGetRect(&record, &rect);
  if (FAILED(result)) return std::unexpected(static_cast<HResult>(result));
  return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

Win32Result<IconHandle> create_icon(std::int32_t width, std::int32_t height,
                                    const std::vector<std::uint8_t>& and_mask,
                                    const std::vector<std::uint8_t>& bgra) {
  HICON icon = CreateIcon(nullptr, width, height, 1, 32, and_mask.data(), bgra.data());
  if (icon == nullptr) return last_error();
  return IconHandle{reinterpret_cast<std::uintptr_t>(icon)};
}

void destroy_icon(IconHandle icon) {
  if (icon) (void)DestroyIcon(reinterpret_cast<HICON>(icon.value));
}

Win32Result<void> allow_window_message(Hwnd hwnd, std::uint32_t message) {
  if (!ChangeWindowMessageFilterEx(to_hwnd(hwnd), message, MSGFLT_ALLOW, nullptr))
    return last_error();
  return {};
}

}  // namespace platform
