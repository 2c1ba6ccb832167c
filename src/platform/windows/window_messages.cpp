// The windowing port's messages, queue and timers on user32.
#include <windows.h>

#include "src/platform/windowing.h"
#include "src/platform/windows/last_error.h"
#include "src/platform/windows/wide.h"
#include "src/platform/windows/window_procedures.h"

namespace platform {

using windows::from_hwnd;
using windows::to_hwnd;

namespace {

using windows::last_error;

Message from_msg(const MSG& msg) {
  return Message{from_hwnd(msg.hwnd),
                 msg.message,
                 msg.wParam,
                 msg.lParam,
                 static_cast<std::uint32_t>(msg.time),
                 Point{msg.pt.x, msg.pt.y}};
}

MSG to_msg(const Message& message) {
  MSG msg{};
  msg.hwnd = to_hwnd(message.hwnd);
  msg.message = message.message;
  msg.wParam = message.wparam;
  msg.lParam = message.lparam;
  msg.time = message.time_ms;
  msg.pt = POINT{message.pt.x, message.pt.y};
  return msg;
}

}  // namespace

std::uint32_t register_window_message(const std::string& name) {
  const std::wstring wide = windows::to_wide(name);
  return RegisterWindowMessageW(wide.c_str());
}

LResult send_message(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  return SendMessageW(to_hwnd(hwnd), message, wparam, lparam);
}

Win32Result<LResult> send_message_timeout(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                          LParam lparam, std::uint32_t flags,
                                          std::uint32_t timeout_ms) {
  DWORD_PTR answer = 0;
  SetLastError(0);
  if (SendMessageTimeoutW(to_hwnd(hwnd), message, wparam, lparam, flags, timeout_ms, &answer) ==
      0) {
    const DWORD code = GetLastError();
    // A time-out does not always leave its code behind.
    return std::unexpected(
        Win32Error{code == 0 ? error_code::timeout : static_cast<std::uint32_t>(code)});
  }
  return static_cast<LResult>(answer);
}

Win32Result<void> send_notify_message(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                      LParam lparam) {
  if (!SendNotifyMessageW(to_hwnd(hwnd), message, wparam, lparam)) return last_error();
  return {};
}

Win32Result<void> post_message(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  if (!PostMessageW(to_hwnd(hwnd), message, wparam, lparam)) return last_error();
  return {};
}

Win32Result<void> post_thread_message(ThreadId thread_id, std::uint32_t message, WParam wparam,
                                      LParam lparam) {
  if (!PostThreadMessageW(thread_id, message, wparam, lparam)) return last_error();
  return {};
}

void post_quit_message(std::int32_t exit_code) {
  PostQuitMessage(exit_code);
}

std::int32_t get_message(Message& message, Hwnd filter, std::uint32_t filter_min,
                         std::uint32_t filter_max) {
  MSG msg{};
  const BOOL got = GetMessageW(&msg, to_hwnd(filter), filter_min, filter_max);
  if (got > 0 || got == 0) message = from_msg(msg);
  return got > 0 ? 1 : got == 0 ? 0 : -1;
}

bool peek_message(Message& message, Hwnd filter, std::uint32_t filter_min, std::uint32_t filter_max,
                  std::uint32_t remove_flags) {
  MSG msg{};
  if (!PeekMessageW(&msg, to_hwnd(filter), filter_min, filter_max, remove_flags)) return false;
  message = from_msg(msg);
  return true;
}

bool wait_message(std::uint32_t timeout_ms) {
  return MsgWaitForMultipleObjectsEx(0, nullptr, timeout_ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
         WAIT_OBJECT_0;
}

bool translate_message(const Message& message) {
  const MSG msg = to_msg(message);
  return TranslateMessage(&msg) != FALSE;
}

LResult dispatch_message(const Message& message) {
  const MSG msg = to_msg(message);
  return DispatchMessageW(&msg);
}

Win32Result<std::uintptr_t> set_timer(Hwnd hwnd, std::uintptr_t id, std::uint32_t period_ms) {
  const UINT_PTR timer = SetTimer(to_hwnd(hwnd), id, period_ms, nullptr);
  if (timer == 0) return last_error();
  return static_cast<std::uintptr_t>(timer);
}

Win32Result<void> kill_timer(Hwnd hwnd, std::uintptr_t id) {
  if (!KillTimer(to_hwnd(hwnd), id)) return last_error();
  return {};
}

}  // namespace platform
