#pragma once

// The stand-in desktop: one model of everything the desktop ports show
// (processes, threads with message queues, windows, monitors, input and hooks,
// faults, events), so a window made through `windowing` is the one `input`,
// `uia` and `capture` see. Every port's stand-in is a view of the current
// Desktop (current_desktop()); tests install a fresh one with DesktopScope.
//
// How content modules attach
// - A module is a DesktopModule subclass kept by the Desktop under a name
//   ("clipboard", "uia", "screen", "apps"). Its own header offers a typed
//   accessor that finds or creates it, e.g.
//       ClipboardModel& clipboard_model(Desktop& d) {
//         return static_cast<ClipboardModel&>(d.module("clipboard",
//             [](Desktop& d) { return std::make_unique<ClipboardModel>(d); }));
//       }
//   so the Desktop never names the module's type. The module guards its own
//   state with its own lock; it may call Desktop methods while holding it (the
//   Desktop never calls into a module while holding the Desktop lock).
// - A module hears the model's changes through DesktopModule's virtuals
//   (window destroyed, process ended); more are added there, none renamed.
// - Foreign applications are processes (add_process) whose threads run on real
//   threads bound to model threads (start_thread) and pump with the windowing
//   port (get_message/dispatch_message), like any program.
// - Control-channel operations are rows of a ControlOpTable (control_ops.h):
//   the kernel's rows are added in kernel_control_ops.cpp, the content rows in
//   content_control_ops.cpp (register_content_control_ops), each file owned by
//   the module that answers them.
// - Events that events.wait reports are posted with post_event(kind, detail);
//   kinds: "window.shown", "window.hidden", "foreground.changed",
//   "clipboard.changed".

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/core/result.h"
#include "src/core/thread.h"
#include "src/platform/desktop_types.h"
#include "src/platform/display.h"
#include "src/platform/input.h"
#include "src/platform/processes.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/windowing.h"

namespace platform::standin {

struct DesktopState;
class Desktop;

class DesktopModule {
 public:
  virtual ~DesktopModule() = default;
  // After the window is gone from the model; on the destroying thread, no lock held.
  virtual void on_window_destroyed(Hwnd) {}
  // After every window and thread of the process is gone.
  virtual void on_process_ended(ProcessId) {}
};

struct MonitorSpec {
  std::string device_name{};  // "\\\\.\\DISPLAY1"; may be empty or repeated
  Rect rect{};
  Rect work_area{};
  std::uint32_t dpi = 96;
  bool primary = false;
};

core::Json to_json(const MonitorSpec& monitor);
core::Result<MonitorSpec> monitor_spec_from_json(const core::Json& value);

// What RtlGetVersion answers.
struct OsVersionSpec {
  std::uint32_t major = 10;
  std::uint32_t minor = 0;
  std::uint32_t build = 19045;
};

struct ProcessSpec {
  std::string image_path{};  // Windows form, e.g. "C:\\Program Files\\Notes\\notes.exe"
  ProcessId parent_process_id = 0;
  std::uint32_t integrity_rid = integrity_rid_medium;
  std::optional<FileVersion> file_version{};  // none: the image has no version resource
  bool openable = true;                       // false: OpenProcess fails with access denied
  std::vector<std::string> arguments{};
  std::uint32_t session_id = 1;  // ProcessIdToSessionId
};

struct ProcessRecord {
  ProcessId process_id = 0;
  ProcessSpec spec;
  bool ended = false;
  // A real process of the system (this one, or a peer of the stand-in root)
  // rather than a modelled application: it is opened, timed and ended for real.
  bool os_process = false;
  std::vector<ThreadId> threads{};
};

// A window as the model holds it, for tests, modules and the control channel.
struct WindowInfo {
  Hwnd hwnd{};
  ThreadId thread_id = 0;
  ProcessId process_id = 0;
  std::string class_name{};
  std::string title{};
  std::string label{};  // the program's own name for it (webview label); empty otherwise
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  Rect rect{};         // screen
  Rect client_rect{};  // screen coordinates of the client area
  Hwnd parent{};
  Hwnd owner{};
  bool visible = false;  // itself and its ancestors
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
  bool foreground = false;
  bool message_only = false;
  std::uint32_t display_affinity = 0;
  std::uint32_t dpi = 96;
  std::optional<Region> region{};
  // Shared with the window's record: a window list does not copy the pixels.
  std::shared_ptr<const LayeredBitmap> layered_bitmap{};
  std::uint8_t layered_alpha = 255;
  std::int32_t z_index = 0;  // 0 is the frontmost top-level window; children share their root's
};

core::Json to_json(const WindowInfo& info);

struct DesktopEvent {
  std::uint64_t sequence = 0;
  std::string kind{};
  core::Json detail{};
  std::int64_t unix_ms = 0;
};

core::Json to_json(const DesktopEvent& event);

// What the model does in the moments the system decides for itself.
struct DesktopPolicy {
  // SetForegroundWindow from a process that is neither foreground, nor got the
  // last input, nor was allowed, is refused.
  bool foreground_lock = true;
  // A low-level hook that does not answer within this is skipped.
  std::uint32_t low_level_hooks_timeout_ms = 1000;
  // After the foreground window hides, the next window comes forward after this.
  std::uint32_t foreground_after_hide_delay_ms = 0;
  std::uint32_t double_click_time_ms = 500;
};

class Desktop : public std::enable_shared_from_this<Desktop> {
 public:
  // The program itself is the first process; the calling process's pid is its id.
  explicit Desktop(const core::Clock& clock);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const core::Clock& clock() const;
  // Wakes every wait on model time after a test moved the clock. Any thread.
  void time_moved();
  // Model milliseconds on the monotonic clock since the desktop began, 32 bits
  // as message and hook time stamps carry them.
  std::uint32_t tick_count() const;

  DesktopPolicy policy() const;
  void set_policy(const DesktopPolicy& policy);

  FaultTable& faults();

  // What RtlGetVersion answers; none: the call is unavailable.
  std::optional<OsVersionSpec> os_version() const;
  void set_os_version(std::optional<OsVersionSpec> version);

  // --- Processes and threads.
  ProcessId self_process_id() const;
  ProcessId add_process(ProcessSpec spec);
  // A process of the user outside this model (another program on the same
  // desktop), under its real id; an id already known is left as it is.
  void add_peer_process(ProcessId process_id, ProcessSpec spec);
  // Ends every thread's queue, destroys its windows; later calls on them fail.
  void end_process(ProcessId process_id);
  std::optional<ProcessRecord> process(ProcessId process_id) const;
  std::vector<ProcessRecord> processes() const;

  // The calling real thread's model thread, made a thread of the program on its first call.
  ThreadId current_thread();
  // Binds the calling real thread to a new model thread of process_id (until detach).
  ThreadId attach_current_thread(ProcessId process_id);
  // Ends the calling thread's model thread: its queue is dropped, its windows destroyed.
  void detach_current_thread();
  // Runs body on a new real thread bound to a new model thread of process_id;
  // answers the model thread's id once it exists. body usually pumps
  // (get_message/dispatch_message until WM_QUIT).
  core::Result<ThreadId> start_thread(ProcessId process_id, std::string name,
                                      std::function<void()> body);
  // Asks every thread start_thread made and not yet ended to quit (WM_QUIT,
  // released if hung) and waits up to limit for them: they must not outlive
  // the clock the desktop's maker owns.
  void end_started_threads(std::chrono::milliseconds limit);
  bool thread_alive(ThreadId thread_id) const;
  ProcessId thread_process(ThreadId thread_id) const;
  // A hung thread answers nothing until released: its pump stands still.
  void set_thread_hung(ThreadId thread_id, bool hung);
  // Called (on the posting thread, no lock held) whenever something lands in
  // the thread's queue; a thread that runs another loop uses it to come and pump.
  void set_thread_waker(ThreadId thread_id, std::function<void()> waker);
  // Waits (model time) until every thread of the process idles in its pump
  // with an empty queue, or timeout_ms passes; false on time-out.
  bool wait_process_idle(ProcessId process_id, std::uint32_t timeout_ms);

  // --- Windows (model view; the windowing port does the rest).
  std::optional<WindowInfo> window_info(Hwnd hwnd) const;
  // Every window: top-level in z-order front first, each followed by its children.
  std::vector<WindowInfo> windows() const;
  void set_window_label(Hwnd hwnd, std::string label);
  Hwnd find_window_by_label(std::string_view label) const;
  // Style and ex-style writes then keep the old value (the call still answers).
  void set_style_writes_refused(Hwnd hwnd, bool refused);
  // Frame thickness of a window (client rect = window rect minus this).
  void set_frame_insets(Hwnd hwnd, Rect insets);
  // Makes hwnd the foreground window as the user would (a click, Alt+Tab):
  // no foreground lock applies.
  Win32Result<void> user_activate(Hwnd hwnd);

  // --- The desktop shell, as Windows has it: an Explorer process whose
  // thread owns the shell's desktop window ("Progman", "Program Manager"),
  // visible, covering the virtual screen and always at the bottom of the
  // z-order; a click on the bare desktop lands there. Its pixels are the
  // monitors' own (the wallpaper). Current desktops and DesktopScope start
  // one; a test may end it (end_process) and start another. Blocks until the
  // window exists; fails when a shell already runs.
  core::Result<ProcessId> start_shell(ProcessSpec spec = shell_process_spec());
  static ProcessSpec shell_process_spec();
  // GetShellWindow: null when no shell runs.
  Hwnd shell_window() const;

  // Observers run after a window changed (created, moved, shown, hidden,
  // destroyed), on the changing thread, no lock held.
  using WindowObserver = std::function<void(const WindowInfo& info, bool destroyed)>;
  std::uint64_t observe_windows(WindowObserver observer);
  void unobserve_windows(std::uint64_t id);

  // A mouse or key message the model has queued for a window, as the input
  // road delivered it. The program's pages take such input inside their
  // windows, as WebView2's own child window does on Windows.
  struct DeliveredInput {
    Hwnd hwnd;                  // the window the message went to
    std::uint32_t message = 0;  // WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_KEYDOWN, ...
    WParam wparam = 0;
    LParam lparam = 0;
    Point screen{};  // the cursor, physical pixels
  };
  // Observers run on the delivering thread, no lock held; they must not block.
  using InputObserver = std::function<void(const DeliveredInput& input)>;
  std::uint64_t observe_input(InputObserver observer);
  void unobserve_input(std::uint64_t id);

  // Files a person dragged in from outside and let go over hwnd (the window
  // under the cursor), as OLE drag and drop hands them to that window's drop
  // target. Observers run on the delivering thread, no lock held.
  struct DroppedFiles {
    Hwnd hwnd;
    Point screen{};  // physical pixels
    std::vector<std::string> paths;
  };
  using FileDropObserver = std::function<void(const DroppedFiles& drop)>;
  std::uint64_t observe_file_drops(FileDropObserver observer);
  void unobserve_file_drops(std::uint64_t id);
  // Tells every observer; answers how many there were.
  std::size_t deliver_file_drop(const DroppedFiles& drop);

  // --- Physical input from a person at the desktop: the same road as
  // SendInput (low-level hooks in order, key state, then the foreground
  // thread), without the injected flags. Blocks until every hook answered or
  // timed out.
  void inject_key(std::uint16_t virtual_key, bool up, std::uint16_t scan = 0,
                  bool extended = false);
  // One UTF-16 unit typed as a layout or an input method types a character
  // no key of the layout has: a VK_PACKET key, as SendInput's KEYEVENTF_UNICODE.
  void inject_unicode(char16_t unit, bool up);
  void inject_mouse(const MouseInput& input);
  // Waits, up to `limit`, until no input is between the low-level hooks and
  // its thread's queue; false when the limit passed first.
  bool wait_input_delivered(std::chrono::milliseconds limit);
  // GetSystemMetrics answers value for index from now on.
  void set_system_metric(std::int32_t index, std::int32_t value);
  // WM_WTSSESSION_CHANGE to every registered window; WM_POWERBROADCAST to every top-level window.
  void broadcast_session_change(WParam event, LParam session_id);
  void broadcast_power(WParam event);
  // WM_SETTINGCHANGE to every top-level window, lParam the area's name as
  // Windows gives it (a NUL-ended UTF-16 text that outlives the message).
  void broadcast_setting_change(const char16_t* area);

  // --- Monitors.
  void set_monitors(std::vector<MonitorSpec> monitors);
  std::vector<MonitorSpec> monitors() const;

  // --- Events for events.wait.
  std::uint64_t post_event(std::string kind, core::Json detail);
  std::uint64_t last_event_sequence() const;
  // The first event after since whose kind is in kinds (all when empty), waiting
  // up to timeout_ms of model time.
  std::optional<DesktopEvent> wait_event(const std::vector<std::string>& kinds, std::uint64_t since,
                                         std::uint32_t timeout_ms);

  // --- Modules.
  using ModuleFactory = std::function<std::unique_ptr<DesktopModule>(Desktop&)>;
  // The module of that name, made with make on first use.
  DesktopModule& module(std::string_view name, const ModuleFactory& make);
  DesktopModule* find_module(std::string_view name);

  // The model's state, for the port views in src/platform/standin.
  DesktopState& state();

 private:
  std::unique_ptr<DesktopState> state_;
};

// The desktop the port calls of this process see. Made on first use with the
// system clock.
std::shared_ptr<Desktop> current_desktop();
void install_desktop(std::shared_ptr<Desktop> desktop);

// Installs a fresh desktop for a test and puts the previous one back after.
class DesktopScope {
 public:
  explicit DesktopScope(const core::Clock& clock);
  ~DesktopScope();
  Desktop& desktop() { return *desktop_; }
  Desktop* operator->() { return desktop_.get(); }

 private:
  std::shared_ptr<Desktop> previous_;
  std::shared_ptr<Desktop> desktop_;
};

}  // namespace platform::standin
