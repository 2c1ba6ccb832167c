#include "src/platform/window_property_removal.h"

#include <mutex>

#include "src/platform/standin/desktop/window_internals.h"

namespace platform {

using standin::DesktopState;
using standin::fault_of;
using standin::model;
using standin::win32_fail;
using standin::WindowRecord;

Win32Result<std::uintptr_t> remove_prop_checked(Hwnd hwnd, const std::string& name) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "RemovePropW")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  auto it = window->properties.find(name);
  if (it == window->properties.end()) return win32_fail(error_code::not_found);
  const std::uintptr_t value = it->second;
  window->properties.erase(it);
  return value;
}

}  // namespace platform
