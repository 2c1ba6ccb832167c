#include "tests/webview_runtime_double/ui_thread.h"

#include <windows.h>

#include <atomic>

namespace webview_double {
namespace {

constexpr UINT run_message = WM_APP + 7;
std::atomic<HWND> ui_window{nullptr};

LRESULT CALLBACK ui_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_message) {
    auto* task = reinterpret_cast<std::function<void()>*>(lparam);
    (*task)();
    delete task;
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void bind_ui_thread() {
  const HWND bound = ui_window.load();
  if (bound != nullptr && ::IsWindow(bound) &&
      ::GetWindowThreadProcessId(bound, nullptr) == ::GetCurrentThreadId()) {
    return;
  }
  // A later environment on another thread takes the handlers over: the
  // double serves one environment at a time.
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = ui_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VelquistWebviewDoubleUi";
  ::RegisterClassExW(&window_class);  // fails harmlessly once registered
  ui_window.store(::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, window_class.hInstance, nullptr));
}

void post_to_ui(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  if (!::PostMessageW(ui_window.load(), run_message, 0, reinterpret_cast<LPARAM>(held))) {
    delete held;  // the loop has gone: the runtime's thread has ended
  }
}

}  // namespace webview_double
