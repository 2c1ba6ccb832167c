#include "src/platform/message_loop.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <optional>

namespace platform {

namespace {

constexpr UINT run_tasks_message = WM_APP + 1;
constexpr UINT quit_message = WM_APP + 2;
constexpr wchar_t window_class_name[] = L"MessageLoopTaskWindow";

}  // namespace

struct MessageLoop::Impl {
  DWORD loop_thread = ::GetCurrentThreadId();
  HWND window = nullptr;
  std::mutex mutex;
  // Guarded by mutex.
  std::deque<std::function<void()>> tasks;
  // Set once run() has ended: what is queued then, or later, is dropped unrun.
  bool ended = false;
  std::optional<int> exit_code;
  bool quit_posted = false;

  void run_tasks() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty() || exit_code) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      if (task) task();
    }
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == run_tasks_message) {
      self->run_tasks();
      return 0;
    }
    if (self && message == quit_message) {
      ::PostQuitMessage(static_cast<int>(wparam));
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  void create_window() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &Impl::window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = window_class_name;
    ::RegisterClassExW(&window_class);  // a second loop finds the class registered
    window = ::CreateWindowExW(0, window_class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               window_class.hInstance, nullptr);
    if (window) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  void wake() {
    if (window) ::PostMessageW(window, run_tasks_message, 0, 0);
  }
};

MessageLoop::MessageLoop() : impl_(std::make_unique<Impl>()) {
  impl_->create_window();
}

MessageLoop::~MessageLoop() {
  if (impl_->window) ::DestroyWindow(impl_->window);
  std::deque<std::function<void()>> left;
  {
    std::lock_guard lock(impl_->mutex);
    left.swap(impl_->tasks);
  }
  left.clear();
}

void MessageLoop::post(std::function<void()> task) {
  std::function<void()> dropped;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) {
      dropped = std::move(task);
    } else {
      impl_->tasks.push_back(std::move(task));
    }
  }
  // A task the ended loop will never run goes now, outside the lock (its
  // captures may post), so whoever waits on it learns at once.
  if (dropped) return;
  impl_->wake();
}

bool MessageLoop::is_loop_thread() const {
  return ::GetCurrentThreadId() == impl_->loop_thread;
}

int MessageLoop::run() {
  MSG message{};
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  std::deque<std::function<void()>> left;
  int code = 0;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->ended = true;
    left.swap(impl_->tasks);
    code = impl_->exit_code.value_or(static_cast<int>(message.wParam));
  }
  left.clear();
  return code;
}

void MessageLoop::quit(int exit_code) {
  bool post_quit = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->exit_code) impl_->exit_code = exit_code;
    post_quit = !impl_->quit_posted;
    impl_->quit_posted = true;
  }
  if (post_quit && impl_->window) {
    ::PostMessageW(impl_->window, quit_message, static_cast<WPARAM>(exit_code), 0);
  }
}

bool MessageLoop::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  MSG message{};
  while (!done()) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return done();
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));  // keep it for run()
        return done();
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  return true;
}

}  // namespace platform
