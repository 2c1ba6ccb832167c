#include "src/platform/windows/webview_threads.h"

#include <windows.h>
#include <objbase.h>

#include <deque>
#include <future>
#include <thread>

#include "src/platform/environment.h"

namespace platform::windows {
namespace {

constexpr UINT run_tasks_message = WM_APP + 1;
constexpr UINT stop_message = WM_APP + 2;
constexpr wchar_t task_window_class[] = L"VelquistWebviewTasks";

LRESULT CALLBACK task_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_task_window_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = task_window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = task_window_class;
    return ::RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

}  // namespace

struct TaskThread::State {
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex.
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::thread thread;
  std::thread::id thread_id;   // written before the thread is shared
  HWND task_window = nullptr;  // the pumping thread's; written before it is shared

  // Runs what is queued; false once stopping.
  bool run_queued() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        if (tasks.empty()) return true;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }
};

TaskThread::TaskThread(std::string name, bool pump) : state_(std::make_shared<State>()) {
  std::promise<void> started;
  auto ready = started.get_future();
  state_->thread = std::thread([state = state_, name = std::move(name), pump,
                                started = std::move(started)]() mutable {
    set_current_thread_name(name);
    state->thread_id = std::this_thread::get_id();
    if (!pump) {
      started.set_value();
      std::unique_lock lock(state->mutex);
      for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
        if (state->stopping) return;
        auto task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // captured references go before the lock is taken again
        lock.lock();
      }
    }
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    register_task_window_class();
    state->task_window = ::CreateWindowExW(0, task_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                           nullptr, ::GetModuleHandleW(nullptr), nullptr);
    started.set_value();
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == state->task_window && message.message == run_tasks_message) {
        if (!state->run_queued()) break;
        continue;
      }
      if (message.hwnd == state->task_window && message.message == stop_message) break;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (state->task_window != nullptr) ::DestroyWindow(state->task_window);
    if (SUCCEEDED(apartment)) ::CoUninitialize();
  });
  ready.wait();
}

TaskThread::~TaskThread() {
  stop();
}

bool TaskThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    state_->tasks.push_back(std::move(task));
  }
  if (state_->task_window != nullptr) {
    ::PostMessageW(state_->task_window, run_tasks_message, 0, 0);
  } else {
    state_->wake.notify_one();
  }
  return true;
}

bool TaskThread::on_thread() const {
  return std::this_thread::get_id() == state_->thread_id;
}

void TaskThread::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping && !state_->thread.joinable()) return;
    state_->stopping = true;
    dropped.swap(state_->tasks);
  }
  if (state_->task_window != nullptr) {
    ::PostMessageW(state_->task_window, stop_message, 0, 0);
  } else {
    state_->wake.notify_one();
  }
  dropped.clear();
  if (!state_->thread.joinable()) return;
  if (on_thread()) {
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

}  // namespace platform::windows
