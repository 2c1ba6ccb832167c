#include "src/platform/windows/window_procedures.h"

#include <cwctype>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "src/platform/windows/wide.h"

namespace platform::windows {

namespace {

using SharedProc = std::shared_ptr<const WindowProc>;

// Class names compare without case, as the system compares them.
std::wstring class_key(std::wstring name) {
  for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name;
}

struct Procedures {
  // Guards both tables; procedures run outside it.
  std::mutex mutex;
  std::unordered_map<std::wstring, SharedProc> by_class;
  std::unordered_map<HWND, SharedProc> by_window;
};

Procedures& procedures() {
  static Procedures* table = new Procedures();  // lives as long as the windows of the process
  return *table;
}

// The create message being routed on this thread: what our procedure got, and the system's.
struct CreateTranslation {
  const CreateStruct* ours = nullptr;
  LPARAM native = 0;
};
thread_local CreateTranslation current_create{};
static_assert(std::is_trivially_destructible_v<decltype(current_create)>);

SharedProc procedure_of(HWND hwnd) {
  Procedures& table = procedures();
  std::lock_guard lock(table.mutex);
  if (auto it = table.by_window.find(hwnd); it != table.by_window.end()) return it->second;
  wchar_t name[257] = {};
  const int length = GetClassNameW(hwnd, name, 257);
  if (length <= 0) return nullptr;
  auto cls = table.by_class.find(class_key(std::wstring(name, static_cast<std::size_t>(length))));
  if (cls == table.by_class.end()) return nullptr;
  table.by_window.emplace(hwnd, cls->second);
  return cls->second;
}

CreateStruct translate_create(const CREATESTRUCTW& native) {
  CreateStruct ours;
  ours.create_param = reinterpret_cast<std::intptr_t>(native.lpCreateParams);
  ours.parent = from_hwnd(native.hwndParent);
  ours.x = native.x;
  ours.y = native.y;
  ours.width = native.cx;
  ours.height = native.cy;
  ours.style = static_cast<std::uint32_t>(native.style);
  ours.ex_style = static_cast<std::uint32_t>(native.dwExStyle);
  // An atom instead of a name has its high word clear.
  if (native.lpszClass != nullptr &&
      (reinterpret_cast<std::uintptr_t>(native.lpszClass) >> 16) != 0) {
    ours.class_name = from_wide(native.lpszClass);
  }
  if (native.lpszName != nullptr) ours.title = from_wide(native.lpszName);
  return ours;
}

}  // namespace

LRESULT CALLBACK route_window_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const SharedProc procedure = procedure_of(hwnd);
  if (!procedure || !*procedure) return DefWindowProcW(hwnd, message, wparam, lparam);
  LRESULT answer = 0;
  if ((message == WM_NCCREATE || message == WM_CREATE) && lparam != 0) {
    const CreateStruct ours = translate_create(*reinterpret_cast<const CREATESTRUCTW*>(lparam));
    const CreateTranslation outer = current_create;
    current_create = CreateTranslation{&ours, lparam};
    answer = (*procedure)(from_hwnd(hwnd), message, wparam, reinterpret_cast<LParam>(&ours));
    current_create = outer;
  } else {
    answer = (*procedure)(from_hwnd(hwnd), message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    Procedures& table = procedures();
    std::lock_guard lock(table.mutex);
    table.by_window.erase(hwnd);
  }
  return answer;
}

void remember_class_procedure(const std::wstring& class_name, WindowProc procedure) {
  Procedures& table = procedures();
  std::lock_guard lock(table.mutex);
  table.by_class[class_key(class_name)] = std::make_shared<const WindowProc>(std::move(procedure));
}

void forget_class_procedure(const std::wstring& class_name) {
  Procedures& table = procedures();
  std::lock_guard lock(table.mutex);
  table.by_class.erase(class_key(class_name));
}

Win32Result<WindowProc> replace_window_procedure(HWND hwnd, WindowProc procedure) {
  if (!IsWindow(hwnd)) return std::unexpected(Win32Error{error_code::invalid_window_handle});
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process != GetCurrentProcessId())
    return std::unexpected(Win32Error{error_code::access_denied});
  const SharedProc routed = procedure_of(hwnd);
  Procedures& table = procedures();
  if (routed) {
    std::lock_guard lock(table.mutex);
    table.by_window[hwnd] = std::make_shared<const WindowProc>(std::move(procedure));
    return *routed;
  }
  // A window of a class we did not register: its own procedure becomes the previous one.
  const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  {
    std::lock_guard lock(table.mutex);
    table.by_window[hwnd] = std::make_shared<const WindowProc>(std::move(procedure));
  }
  SetLastError(0);
  if (SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&route_window_message)) ==
          0 &&
      GetLastError() != 0) {
    const auto code = static_cast<std::uint32_t>(GetLastError());
    std::lock_guard lock(table.mutex);
    table.by_window.erase(hwnd);
    return std::unexpected(Win32Error{code});
  }
  return WindowProc(
      [original](Hwnd window, std::uint32_t message, WParam wparam, LParam lparam) -> LResult {
        return CallWindowProcW(original, to_hwnd(window), message, wparam,
                               native_create_lparam(message, lparam));
      });
}

LPARAM native_create_lparam(UINT message, LPARAM port_lparam) {
  if ((message == WM_NCCREATE || message == WM_CREATE) && current_create.ours != nullptr &&
      port_lparam == reinterpret_cast<LPARAM>(current_create.ours)) {
    return current_create.native;
  }
  return port_lparam;
}

}  // namespace platform::windows
