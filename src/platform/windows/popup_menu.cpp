#include "src/platform/popup_menu.h"

#include <windows.h>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/wide.h"
#include "src/platform/windows/window_procedures.h"

namespace platform {

namespace {

using windows::to_hwnd;

HMENU to_hmenu(Hmenu handle) {
  return reinterpret_cast<HMENU>(handle.value);
}

using windows::last_error;

}  // namespace

Win32Result<Hmenu> create_popup_menu() {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return last_error();
  return Hmenu{reinterpret_cast<std::uintptr_t>(menu)};
}

Win32Result<void> append_menu(Hmenu menu, std::uint32_t flags, std::uintptr_t id,
                              std::string_view text) {
  const std::wstring wide = (flags & mf::separator) != 0 ? std::wstring() : windows::to_wide(text);
  // The code is the one this call set, not one left by an earlier call.
  SetLastError(0);
  if (!AppendMenuW(to_hmenu(menu), flags, (flags & mf::separator) != 0 ? 0 : id,
                   (flags & mf::separator) != 0 ? nullptr : wide.c_str())) {
    return last_error();
  }
  return {};
}

Win32Result<void> destroy_menu(Hmenu menu) {
  SetLastError(0);
  if (!DestroyMenu(to_hmenu(menu))) return last_error();
  return {};
}

Win32Result<std::uintptr_t> track_popup_menu(Hmenu menu, std::uint32_t flags, std::int32_t x,
                                             std::int32_t y, Hwnd owner) {
  SetLastError(0);
  const BOOL answer = TrackPopupMenuEx(to_hmenu(menu), flags, x, y, to_hwnd(owner), nullptr);
  // With TPM_RETURNCMD a dismissed menu answers 0 and no error.
  if (answer == 0 && GetLastError() != 0) return last_error();
  return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(answer));
}

}  // namespace platform
