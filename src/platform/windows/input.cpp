// The input port on user32 and wtsapi32: hooks, SendInput, key state,
// cursor and capture, raw input, metrics and session notifications.
#include "src/platform/input.h"

#include <windows.h>
#include <wtsapi32.h>

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/window_procedures.h"

namespace platform {

using windows::from_hwnd;
using windows::to_hwnd;

namespace {

using windows::last_error;

// A hook procedure of the system is not told which hook it is; the port's are
// functions. Each installed hook gets a slot with a system procedure of its
// own that calls the slot's function.
constexpr std::size_t hook_slot_count = 16;

enum class HookKind { keyboard_ll, mouse_ll, cbt };

struct HookSlot {
  HHOOK hook = nullptr;
  HookKind kind = HookKind::keyboard_ll;
  std::shared_ptr<const LowLevelKeyboardProc> keyboard;
  std::shared_ptr<const LowLevelMouseProc> mouse;
  std::shared_ptr<const CbtProc> cbt;
};

struct HookSlots {
  // Guards the slots; the functions run outside it.
  std::mutex mutex;
  std::array<HookSlot, hook_slot_count> slots{};
};

HookSlots& hook_slots() {
  static HookSlots* slots = new HookSlots();  // hooks may fire while the process ends
  return *slots;
}

HookSlot slot_copy(std::size_t index) {
  HookSlots& table = hook_slots();
  std::lock_guard lock(table.mutex);
  return table.slots[index];
}

template <std::size_t Index>
LRESULT CALLBACK hook_thunk(int code, WPARAM wparam, LPARAM lparam) {
  const HookSlot slot = slot_copy(Index);
  if (code == HC_ACTION || slot.kind == HookKind::cbt) {
    LResult answer = 0;
    if (slot.kind == HookKind::keyboard_ll && slot.keyboard) {
      const auto& native = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
      answer = (*slot.keyboard)(
          code, wparam,
          KbdLlHookStruct{native.vkCode, native.scanCode, native.flags,
                          static_cast<std::uint32_t>(native.time), native.dwExtraInfo});
    } else if (slot.kind == HookKind::mouse_ll && slot.mouse) {
      const auto& native = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
      answer = (*slot.mouse)(
          code, wparam,
          MsLlHookStruct{Point{native.pt.x, native.pt.y},
                         static_cast<std::uint32_t>(native.mouseData), native.flags,
                         static_cast<std::uint32_t>(native.time), native.dwExtraInfo});
    } else if (slot.kind == HookKind::cbt && slot.cbt && code >= 0) {
      if (code == HCBT_ACTIVATE && lparam != 0) {
        const auto& native = *reinterpret_cast<const CBTACTIVATESTRUCT*>(lparam);
        CbtActivateStruct ours{native.fMouse != FALSE, from_hwnd(native.hWndActive)};
        answer = (*slot.cbt)(code, wparam, reinterpret_cast<LParam>(&ours));
      } else {
        answer = (*slot.cbt)(code, wparam, lparam);
      }
    }
    // A non-zero answer swallows the event: the rest of the chain never sees it.
    if (answer != 0) return answer;
  }
  return CallNextHookEx(slot.hook, code, wparam, lparam);
}

template <std::size_t... Index>
constexpr std::array<HOOKPROC, sizeof...(Index)> make_thunks(std::index_sequence<Index...>) {
  return {&hook_thunk<Index>...};
}
constexpr auto hook_thunks = make_thunks(std::make_index_sequence<hook_slot_count>{});

Win32Result<Hhook> install_hook(int id, DWORD thread_id, HookSlot slot) {
  HookSlots& table = hook_slots();
  std::size_t index = hook_slot_count;
  {
    std::lock_guard lock(table.mutex);
    for (std::size_t i = 0; i < hook_slot_count; ++i) {
      if (table.slots[i].hook == nullptr && !table.slots[i].keyboard && !table.slots[i].mouse &&
          !table.slots[i].cbt) {
        index = i;
        break;
      }
    }
    if (index == hook_slot_count) return std::unexpected(Win32Error{error_code::not_enough_memory});
    table.slots[index] = slot;  // reserved before the system can call it
  }
  // Low-level hooks need a module; a thread hook of our own process takes none.
  HINSTANCE module = thread_id == 0 ? GetModuleHandleW(nullptr) : nullptr;
  HHOOK hook = SetWindowsHookExW(id, hook_thunks[index], module, thread_id);
  std::lock_guard lock(table.mutex);
  if (hook == nullptr) {
    const auto code = static_cast<std::uint32_t>(GetLastError());
    table.slots[index] = HookSlot{};
    return std::unexpected(Win32Error{code});
  }
  table.slots[index].hook = hook;
  return Hhook{reinterpret_cast<std::uintptr_t>(hook)};
}

// WinEvent procedures are told their hook, so one procedure serves them all.
struct WinEventHooks {
  std::mutex mutex;
  std::unordered_map<HWINEVENTHOOK, std::shared_ptr<const WinEventProc>> procedures;
};

WinEventHooks& win_event_hooks() {
  static WinEventHooks* hooks = new WinEventHooks();
  return *hooks;
}

void CALLBACK win_event_thunk(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG object_id,
                              LONG child_id, DWORD thread_id, DWORD time_ms) {
  std::shared_ptr<const WinEventProc> procedure;
  {
    WinEventHooks& hooks = win_event_hooks();
    std::lock_guard lock(hooks.mutex);
    if (auto it = hooks.procedures.find(hook); it != hooks.procedures.end()) procedure = it->second;
  }
  if (procedure && *procedure) {
    (*procedure)(HwinEventHook{reinterpret_cast<std::uintptr_t>(hook)}, event, from_hwnd(hwnd),
                 object_id, child_id, thread_id, time_ms);
  }
}

INPUT to_native_input(const Input& input) {
  INPUT native{};
  if (const auto* key = std::get_if<KeyboardInput>(&input)) {
    native.type = INPUT_KEYBOARD;
    native.ki.wVk = key->vk;
    native.ki.wScan = key->scan;
    native.ki.dwFlags = key->flags;
    native.ki.time = key->time;
    native.ki.dwExtraInfo = key->extra_info;
  } else {
    const auto& mouse = std::get<MouseInput>(input);
    native.type = INPUT_MOUSE;
    native.mi.dx = mouse.dx;
    native.mi.dy = mouse.dy;
    native.mi.mouseData = mouse.mouse_data;
    native.mi.dwFlags = mouse.flags;
    native.mi.time = mouse.time;
    native.mi.dwExtraInfo = mouse.extra_info;
  }
  return native;
}

}  // namespace

Win32Result<Hhook> set_low_level_keyboard_hook(LowLevelKeyboardProc procedure) {
  if (!procedure) return std::unexpected(Win32Error{error_code::invalid_filter_proc});
  HookSlot slot;
  slot.kind = HookKind::keyboard_ll;
  slot.keyboard = std::make_shared<const LowLevelKeyboardProc>(std::move(procedure));
  return install_hook(WH_KEYBOARD_LL, 0, std::move(slot));
}

Win32Result<Hhook> set_low_level_mouse_hook(LowLevelMouseProc procedure) {
  if (!procedure) return std::unexpected(Win32Error{error_code::invalid_filter_proc});
  HookSlot slot;
  slot.kind = HookKind::mouse_ll;
  slot.mouse = std::make_shared<const LowLevelMouseProc>(std::move(procedure));
  return install_hook(WH_MOUSE_LL, 0, std::move(slot));
}

Win32Result<Hhook> set_cbt_hook(ThreadId thread_id, CbtProc procedure) {
  if (!procedure) return std::unexpected(Win32Error{error_code::invalid_filter_proc});
  // A thread hook without a module must be on a thread of this process.
  HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread_id);
  const bool ours = thread != nullptr && GetProcessIdOfThread(thread) == GetCurrentProcessId();
  if (thread != nullptr) CloseHandle(thread);
  if (!ours) return std::unexpected(Win32Error{error_code::invalid_parameter});
  HookSlot slot;
  slot.kind = HookKind::cbt;
  slot.cbt = std::make_shared<const CbtProc>(std::move(procedure));
  return install_hook(WH_CBT, thread_id, std::move(slot));
}

Win32Result<void> unhook_windows_hook_ex(Hhook hook) {
  HHOOK native = reinterpret_cast<HHOOK>(hook.value);
  if (!UnhookWindowsHookEx(native)) return last_error();
  HookSlots& table = hook_slots();
  std::lock_guard lock(table.mutex);
  for (auto& slot : table.slots) {
    if (slot.hook == native) slot = HookSlot{};
  }
  return {};
}

// The slot's system procedure calls the next hook when a function answers 0.
LResult call_next_hook_ex(Hhook, std::int32_t, WParam, LParam) {
  return 0;
}

Win32Result<HwinEventHook> set_win_event_hook(std::uint32_t event_min, std::uint32_t event_max,
                                              WinEventProc procedure, ProcessId process_id,
                                              ThreadId thread_id, std::uint32_t flags) {
  if (!procedure) return std::unexpected(Win32Error{0});
  WinEventHooks& hooks = win_event_hooks();
  // Held across the call, so an event cannot arrive before its procedure is known.
  std::lock_guard lock(hooks.mutex);
  HWINEVENTHOOK hook = SetWinEventHook(event_min, event_max, nullptr, win_event_thunk, process_id,
                                       thread_id, flags | WINEVENT_OUTOFCONTEXT);
  if (hook == nullptr)
    return std::unexpected(Win32Error{static_cast<std::uint32_t>(GetLastError())});
  hooks.procedures[hook] = std::make_shared<const WinEventProc>(std::move(procedure));
  return HwinEventHook{reinterpret_cast<std::uintptr_t>(hook)};
}

bool unhook_win_event(HwinEventHook hook) {
  HWINEVENTHOOK native = reinterpret_cast<HWINEVENTHOOK>(hook.value);
  if (!UnhookWinEvent(native)) return false;
  WinEventHooks& hooks = win_event_hooks();
  std::lock_guard lock(hooks.mutex);
  hooks.procedures.erase(native);
  return true;
}

SendInputResult send_input(const std::vector<Input>& inputs) {
  std::vector<INPUT> native;
  native.reserve(inputs.size());
  for (const Input& input : inputs) native.push_back(to_native_input(input));
  SetLastError(0);
  const UINT inserted = SendInput(static_cast<UINT>(native.size()), native.data(), sizeof(INPUT));
  SendInputResult result;
  result.inserted = inserted;
  if (inserted < native.size())
    result.error = Win32Error{static_cast<std::uint32_t>(GetLastError())};
  return result;
}

std::int16_t get_async_key_state(std::int32_t virtual_key) {
  return GetAsyncKeyState(virtual_key);
}
std::int16_t get_key_state(std::int32_t virtual_key) {
  return GetKeyState(virtual_key);
}

Win32Result<Point> get_cursor_pos() {
  POINT p{};
  if (!GetCursorPos(&p)) return last_error();
  return Point{p.x, p.y};
}

Win32Result<void> set_cursor_pos(std::int32_t x, std::int32_t y) {
  if (!SetCursorPos(x, y)) return last_error();
  return {};
}

Win32Result<CursorInfo> get_cursor_info() {
  CURSORINFO native{};
  native.cbSize = sizeof(native);
  if (!GetCursorInfo(&native)) return last_error();
  return CursorInfo{native.flags, reinterpret_cast<std::uintptr_t>(native.hCursor),
                    Point{native.ptScreenPos.x, native.ptScreenPos.y}};
}

std::uintptr_t load_cursor(std::uint32_t system_cursor_id) {
  return reinterpret_cast<std::uintptr_t>(LoadCursorW(
      nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(system_cursor_id))));
}

Hwnd set_capture(Hwnd hwnd) {
  return from_hwnd(SetCapture(to_hwnd(hwnd)));
}

Win32Result<void> release_capture() {
  if (!ReleaseCapture()) return last_error();
  return {};
}

Hwnd get_capture() {
  return from_hwnd(GetCapture());
}

std::uint32_t get_double_click_time() {
  return GetDoubleClickTime();
}
std::int32_t get_system_metrics(std::int32_t index) {
  return GetSystemMetrics(index);
}

Win32Result<void> register_raw_input_devices(const std::vector<RawInputDevice>& devices) {
  std::vector<RAWINPUTDEVICE> native;
  native.reserve(devices.size());
  for (const auto& device : devices) {
    native.push_back(
        RAWINPUTDEVICE{device.usage_page, device.usage, device.flags, to_hwnd(device.target)});
  }
  if (!RegisterRawInputDevices(native.data(), static_cast<UINT>(native.size()),
                               sizeof(RAWINPUTDEVICE))) {
    return last_error();
  }
  return {};
}

Win32Result<RawMouse> get_raw_input_data(LParam raw_input_handle) {
  HRAWINPUT handle = reinterpret_cast<HRAWINPUT>(raw_input_handle);
  UINT size = 0;
  if (GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0)
    return last_error();
  std::vector<std::uint8_t> buffer(size);
  if (GetRawInputData(handle, RID_INPUT, buffer.data(), &size, sizeof(RAWINPUTHEADER)) ==
      static_cast<UINT>(-1)) {
    return last_error();
  }
  const auto* raw = reinterpret_cast<const RAWINPUT*>(buffer.data());
  if (raw->header.dwType != RIM_TYPEMOUSE)
    return std::unexpected(Win32Error{error_code::invalid_parameter});
  const RAWMOUSE& mouse = raw->data.mouse;
  return RawMouse{mouse.usFlags,      mouse.usButtonFlags,
                  mouse.usButtonData, mouse.lLastX,
                  mouse.lLastY,       static_cast<std::uintptr_t>(mouse.ulExtraInformation)};
}

Win32Result<void> wts_register_session_notification(Hwnd hwnd, std::uint32_t flags) {
  if (!WTSRegisterSessionNotification(to_hwnd(hwnd), flags)) return last_error();
  return {};
}

Win32Result<void> wts_unregister_session_notification(Hwnd hwnd) {
  if (!WTSUnRegisterSessionNotification(to_hwnd(hwnd))) return last_error();
  return {};
}

}  // namespace platform
