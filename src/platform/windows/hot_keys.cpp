#include "src/platform/hot_keys.h"

#include <windows.h>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/window_procedures.h"

namespace platform {

namespace {

using windows::last_error;
using windows::to_hwnd;

}  // namespace

Win32Result<void> register_hot_key(Hwnd hwnd, std::int32_t id, std::uint32_t modifiers,
                                   std::uint32_t virtual_key) {
  if (!RegisterHotKey(to_hwnd(hwnd), id, modifiers, virtual_key)) return last_error();
  return {};
}

Win32Result<void> unregister_hot_key(Hwnd hwnd, std::int32_t id) {
  if (!UnregisterHotKey(to_hwnd(hwnd), id)) return last_error();
  return {};
}

}  // namespace platform
