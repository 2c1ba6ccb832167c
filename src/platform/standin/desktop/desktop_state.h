#pragma once

// The model's records, shared by the port views in src/platform/standin.
// Everything here is guarded by DesktopState::mutex; procedures, hooks,
// wakers and observers are always called with it released.

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/core/thread.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform::standin {

struct SentReply {
  bool done = false;
  LResult value = 0;
};

// Work that runs on a thread inside its pump, before any posted message: a
// message sent to one of its windows, a hook call, a WinEvent callback.
struct SentCall {
  std::function<LResult()> run;
  std::shared_ptr<SentReply> reply;  // null: nobody waits
};

struct TimerRecord {
  std::uint32_t period_ms = 0;
  std::chrono::steady_clock::time_point due;
};

struct WindowRecord {
  Hwnd hwnd;
  ThreadId thread_id = 0;
  ProcessId process_id = 0;
  std::string class_name;
  std::uint32_t class_style = 0;
  std::string title;
  std::string label;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  Rect rect;  // relative to the parent's client origin; screen for top-level windows
  Rect insets;
  Hwnd parent;  // children only
  Hwnd owner;   // top-level windows only
  bool message_only = false;
  WindowProc procedure;
  std::intptr_t userdata = 0;
  std::intptr_t id = 0;
  std::map<std::string, std::uintptr_t> properties;
  std::uint32_t display_affinity = 0;
  std::optional<Region> region;
  std::shared_ptr<const LayeredBitmap> layered_bitmap;
  std::uint8_t layered_alpha = 255;
  std::uint32_t layered_color_key = 0;
  std::uint32_t layered_flags = 0;
  bool style_writes_refused = false;
  std::vector<Hwnd> children;  // front first
  std::optional<Rect> dirty;   // client coordinates
  std::map<std::uintptr_t, TimerRecord> timers;
  bool destroying = false;
  std::uintptr_t cursor = 0;
  std::optional<Rect> normal_rect;  // the rect to restore from maximized or minimized
};

struct ThreadRecord {
  ThreadId thread_id = 0;
  ProcessId process_id = 0;
  bool alive = true;
  bool hung = false;
  bool idle = false;  // waiting in its pump with nothing to do
  std::deque<SentCall> sent;
  std::deque<Message> posted;
  std::optional<std::int32_t> quit_code;
  std::function<void()> waker;
  Hwnd active;
  Hwnd focus;
  std::uint32_t gui_flags = 0;
  Hwnd caret;
  Rect caret_rect;
  std::set<ThreadId> attached;                // AttachThreadInput partners
  std::array<std::uint8_t, 256> key_state{};  // GetKeyState: bit 7 down, bit 0 toggled
};

struct HookRecord {
  Hhook hook;
  std::int32_t kind = 0;  // wh::
  ThreadId installer = 0;
  ThreadId target = 0;  // wh::cbt: the hooked thread
  LowLevelKeyboardProc keyboard;
  LowLevelMouseProc mouse;
  CbtProc cbt;
};

struct WinEventHookRecord {
  HwinEventHook hook;
  std::uint32_t event_min = 0;
  std::uint32_t event_max = 0;
  ProcessId process_filter = 0;
  ThreadId thread_filter = 0;
  std::uint32_t flags = 0;
  ThreadId installer = 0;
  WinEventProc procedure;
};

struct ClassRecord {
  ProcessId process_id = 0;
  WindowClass window_class;
  Atom atom = 0;
};

// A drag on a window's sizing border, while the system's sizing loop runs it.
struct SizingLoop {
  Hwnd hwnd;
  std::int32_t hit = 0;  // the border's WM_NCHITTEST code
  Point start;           // where the button went down
  Rect start_rect;       // the window's frame then
  Point min_track;       // from WM_GETMINMAXINFO
  Point max_track;
};

struct DesktopState {
  DesktopState(Desktop& owner, const core::Clock& clock);

  Desktop& owner;
  const core::Clock& clock;
  const std::chrono::steady_clock::time_point start;
  const std::uint64_t serial;  // tells desktops apart in the threads' bindings
  FaultTable faults;

  std::mutex mutex;
  // Every change anyone may wait for (a reply, a queued message, time).
  std::condition_variable changed;

  // Guarded by mutex.
  DesktopPolicy policy;
  ProcessId self_process_id = 0;
  std::map<ProcessId, ProcessRecord> processes;
  ProcessId next_process_id = 10'000;
  std::map<ThreadId, ThreadRecord> threads;
  ThreadId next_thread_id = 20'000;
  // The threads start_thread made that have not ended yet.
  std::vector<ThreadId> started_running;
  // Their handles, joined once they ended: a thread holds the desktop until
  // its body is gone, so a scope that waits only for it to end could leave
  // the desktop's last release (and its destruction) on that thread.
  std::map<ThreadId, core::NamedThread> started_threads;
  std::map<std::pair<ProcessId, std::string>, ClassRecord> classes;
  Atom next_atom = 0xC100;
  std::map<std::uintptr_t, WindowRecord> windows;
  std::vector<Hwnd> z_order;  // top-level windows, front first, the topmost band first
  std::uintptr_t next_hwnd = 0x00010010;
  Hwnd foreground;
  // The shell's desktop window, kept last in z_order.
  Hwnd shell_window;
  std::optional<std::chrono::steady_clock::time_point> foreground_pending_since;
  ProcessId last_input_process = 0;
  std::set<ProcessId> foreground_allowed;
  bool foreground_allowed_any = false;
  std::vector<MonitorSpec> monitors;
  std::map<std::string, std::uint32_t> registered_messages;
  std::uint32_t next_registered_message = 0xC000;

  // Input.
  // Input events between the low-level hooks and their thread's queue.
  int inputs_in_delivery = 0;
  std::array<std::uint8_t, 256> async_down{};
  std::array<std::uint8_t, 256> async_pressed{};
  Point cursor;
  Hwnd capture;
  std::optional<SizingLoop> sizing;
  std::vector<HookRecord> hooks;  // newest first
  std::vector<WinEventHookRecord> win_event_hooks;
  std::uintptr_t next_hook = 0x00A0'0010;
  std::uint32_t last_click_time = 0;
  Point last_click_point;
  std::uint32_t last_click_message = 0;
  Hwnd last_click_hwnd;
  std::vector<RawInputDevice> raw_input_devices;
  std::map<std::uintptr_t, RawMouse> raw_inputs;
  std::uintptr_t next_raw_input = 0x0001'0001;
  std::set<std::uintptr_t> session_listeners;
  std::map<std::int32_t, std::int32_t> system_metrics_override;

  // The system's version and settings (os_info).
  std::optional<OsVersionSpec> os_version = OsVersionSpec{};

  // Events.
  std::deque<DesktopEvent> events;
  std::uint64_t next_event_sequence = 1;

  std::map<std::uint64_t, Desktop::WindowObserver> observers;
  std::uint64_t next_observer = 1;
  std::map<std::uint64_t, Desktop::InputObserver> input_observers;
  std::map<std::uint64_t, Desktop::FileDropObserver> file_drop_observers;
  std::map<std::string, std::unique_ptr<DesktopModule>, std::less<>> modules;

  // --- Helpers; "locked" ones expect mutex held.
  WindowRecord* find_window_locked(Hwnd hwnd);
  ThreadRecord* find_thread_locked(ThreadId thread_id);
  ThreadRecord& thread_locked(ThreadId thread_id);  // the caller's own record
  Rect screen_rect_locked(const WindowRecord& window);
  Rect client_screen_rect_locked(const WindowRecord& window);
  bool visible_locked(const WindowRecord& window);
  Hwnd root_locked(Hwnd hwnd);
  WindowInfo info_locked(const WindowRecord& window);
  std::uint32_t tick_locked() const;
  std::uint32_t dpi_at_locked(Point point);
  void wake_locked(ThreadRecord& thread, std::vector<std::function<void()>>& wakers);
  std::uint64_t post_event_locked(std::string kind, core::Json detail);
  void settle_foreground_locked();

  // Waits (model time) until done() or the deadline; false on time-out.
  bool wait_until(std::unique_lock<std::mutex>& lock,
                  std::optional<std::chrono::steady_clock::time_point> deadline,
                  const std::function<bool()>& done);
  // Runs one call sent to the calling thread, if any; lock held on entry and exit.
  bool run_one_sent(std::unique_lock<std::mutex>& lock, ThreadId self);

  // Sends to a window and waits for the answer, serving the caller's own
  // incoming sends meanwhile. No lock held. Fails with timeout or invalid window.
  Win32Result<LResult> send(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam,
                            std::optional<std::uint32_t> timeout_ms, std::uint32_t flags);
  // Runs fn on thread target (inline when it is the caller) and waits for its answer.
  Win32Result<LResult> call_on_thread(ThreadId target, std::function<LResult()> fn,
                                      std::optional<std::uint32_t> timeout_ms, bool abort_if_hung);
  // Runs fn on thread target without waiting (inline when it is the caller).
  void notify_on_thread(ThreadId target, std::function<LResult()> fn);
  // Delivers a notification message to a window: inline on its own thread, queued otherwise.
  void notify_window(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam);
  // Calls the window's current procedure on the calling thread.
  LResult call_procedure(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam);

  // Runs the observers for the windows that changed; no lock held.
  void tell_observers(const std::vector<Hwnd>& changed, const std::vector<WindowInfo>& destroyed);
  // Runs the input observers for one delivered message; no lock held.
  void tell_input_observers(const Desktop::DeliveredInput& input);
};

// The calling thread's model thread in this desktop.
ThreadId current_thread_of(DesktopState& state);

// Port calls on one given desktop (the port functions pass the current one).
Win32Result<void> destroy_window_in(DesktopState& state, Hwnd hwnd);
// Makes hwnd foreground and active; by_user skips the foreground lock.
bool activate_window_in(DesktopState& state, Hwnd hwnd, bool by_user, bool mouse);
// Queues a posted message on a thread (input and posts).
Win32Result<void> post_to_thread_in(DesktopState& state, ThreadId thread_id,
                                    const Message& message);

}  // namespace platform::standin
