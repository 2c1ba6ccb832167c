#include "src/platform/standin/desktop/desktop.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "src/platform/standin/desktop/desktop_state.h"
#include "src/platform/standin/window_broker.h"

namespace platform::standin {

namespace {

constexpr std::chrono::milliseconds wait_recheck_interval{5};
constexpr std::size_t max_kept_events = 4096;

std::atomic<std::uint64_t> next_desktop_serial{1};

// The calling real thread's model thread, per desktop.
struct ThreadBinding {
  std::uint64_t serial = 0;
  ThreadId thread_id = 0;
  std::weak_ptr<Desktop> desktop;

  ~ThreadBinding() {
    if (auto owner = desktop.lock()) owner->detach_current_thread();
  }
};

thread_local ThreadBinding binding;

// A thread a desktop started belongs to that desktop for its whole life, even
// after another desktop has become the current one: a test's scope ending must
// not move an application's last messages onto the next test's desktop.
thread_local Desktop* owning_desktop = nullptr;

std::mutex current_mutex;
std::shared_ptr<Desktop> current;  // guarded by current_mutex

// A copy a test starts may have calls that fail from its first moment:
// "Call=code" entries, comma-separated, each failing every call with that
// last-error code; an entry "high:Call=code" applies only to a process
// started elevated.
void fail_calls_from_start(FaultTable& faults, std::string_view entries, bool elevated) {
  while (!entries.empty()) {
    const auto comma = entries.find(',');
    std::string_view entry = entries.substr(0, comma);
    entries = comma == std::string_view::npos ? std::string_view() : entries.substr(comma + 1);
    bool applies = true;
    if (entry.starts_with("high:")) {
      entry.remove_prefix(5);
      applies = elevated;
    }
    const auto equals = entry.find('=');
    if (!applies || equals == std::string_view::npos) continue;
    const std::string code(entry.substr(equals + 1));
    faults.fail_next(std::string(entry.substr(0, equals)),
                     static_cast<std::uint32_t>(std::strtoul(code.c_str(), nullptr, 10)), -1);
  }
}

}  // namespace

// --- Records.

core::Json to_json(const WindowInfo& info) {
  auto rect = [](const Rect& r) {
    return core::Json{{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
  };
  core::Json out{
      {"hwnd", info.hwnd.value},
      {"pid", info.process_id},
      {"tid", info.thread_id},
      {"class", info.class_name},
      {"title", info.title},
      {"rect", rect(info.rect)},
      {"client_rect", rect(info.client_rect)},
      {"visible", info.visible},
      {"minimized", info.minimized},
      {"maximized", info.maximized},
      {"topmost", info.topmost},
      {"foreground", info.foreground},
      {"style", info.style},
      {"ex_style", info.ex_style},
      {"affinity", info.display_affinity},
      {"dpi", info.dpi},
      {"parent", info.parent.value},
      {"owner", info.owner.value},
      {"z", info.z_index},
  };
  if (!info.label.empty()) out["label"] = info.label;
  return out;
}

core::Json to_json(const DesktopEvent& event) {
  return core::Json{{"seq", event.sequence},
                    {"kind", event.kind},
                    {"detail", event.detail},
                    {"unix_ms", event.unix_ms}};
}

core::Json to_json(const MonitorSpec& monitor) {
  auto rect = [](const Rect& r) {
    return core::Json{{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
  };
  return core::Json{{"name", monitor.device_name},
                    {"rect", rect(monitor.rect)},
                    {"work_area", rect(monitor.work_area)},
                    {"dpi", monitor.dpi},
                    {"primary", monitor.primary}};
}

namespace {
core::Result<Rect> rect_from_json(const core::Json& value, std::string_view name) {
  auto invalid = [&] {
    return core::fail("missing or invalid argument \"" + std::string(name) + "\"");
  };
  if (!value.is_object()) return invalid();
  Rect r;
  for (auto [key, field] :
       {std::pair{"left", &r.left}, {"top", &r.top}, {"right", &r.right}, {"bottom", &r.bottom}}) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_number_integer()) return invalid();
    *field = it->get<std::int32_t>();
  }
  if (r.right < r.left || r.bottom < r.top) return invalid();
  return r;
}
}  // namespace

core::Result<MonitorSpec> monitor_spec_from_json(const core::Json& value) {
  if (!value.is_object()) return core::fail("a monitor is an object");
  MonitorSpec spec;
  auto rect_it = value.find("rect");
  if (rect_it == value.end()) return core::fail("missing or invalid argument \"rect\"");
  spec.rect = TRY(rect_from_json(*rect_it, "rect"));
  spec.work_area = spec.rect;
  if (auto it = value.find("work_area"); it != value.end())
    spec.work_area = TRY(rect_from_json(*it, "work_area"));
  if (auto it = value.find("dpi"); it != value.end()) {
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() < 48 ||
        it->get<std::uint64_t>() > 960)
      return core::fail("missing or invalid argument \"dpi\"");
    spec.dpi = it->get<std::uint32_t>();
  }
  if (auto it = value.find("name"); it != value.end()) {
    if (!it->is_string()) return core::fail("missing or invalid argument \"name\"");
    spec.device_name = it->get<std::string>();
  }
  if (auto it = value.find("primary"); it != value.end()) {
    if (!it->is_boolean()) return core::fail("missing or invalid argument \"primary\"");
    spec.primary = it->get<bool>();
  }
  return spec;
}

// --- State helpers.

DesktopState::DesktopState(Desktop& owner_desktop, const core::Clock& model_clock)
    : owner(owner_desktop),
      clock(model_clock),
      start(model_clock.monotonic()),
      serial(next_desktop_serial.fetch_add(1)),
      faults(model_clock),
      next_hwnd((static_cast<std::uintptr_t>(::getpid()) << window_handle_process_shift) |
                0x00010010) {}

WindowRecord* DesktopState::find_window_locked(Hwnd hwnd) {
  auto it = windows.find(hwnd.value);
  return it == windows.end() ? nullptr : &it->second;
}

ThreadRecord* DesktopState::find_thread_locked(ThreadId thread_id) {
  auto it = threads.find(thread_id);
  return it == threads.end() ? nullptr : &it->second;
}

ThreadRecord& DesktopState::thread_locked(ThreadId thread_id) {
  return threads.at(thread_id);
}

Rect DesktopState::screen_rect_locked(const WindowRecord& window) {
  if (!window.parent) return window.rect;
  const WindowRecord* parent = find_window_locked(window.parent);
  if (parent == nullptr) return window.rect;
  const Rect origin = client_screen_rect_locked(*parent);
  return offset_rect(window.rect, origin.left, origin.top);
}

Rect DesktopState::client_screen_rect_locked(const WindowRecord& window) {
  const Rect outer = screen_rect_locked(window);
  Rect client{outer.left + window.insets.left, outer.top + window.insets.top,
              outer.right - window.insets.right, outer.bottom - window.insets.bottom};
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
  return client;
}

bool DesktopState::visible_locked(const WindowRecord& window) {
  const WindowRecord* at = &window;
  while (at != nullptr) {
    if ((at->style & ws::visible) == 0) return false;
    if (!at->parent) return true;
    at = find_window_locked(at->parent);
  }
  return false;
}

Hwnd DesktopState::root_locked(Hwnd hwnd) {
  const WindowRecord* at = find_window_locked(hwnd);
  if (at == nullptr) return null_hwnd;
  while (at->parent) {
    const WindowRecord* up = find_window_locked(at->parent);
    if (up == nullptr) break;
    at = up;
  }
  return at->hwnd;
}

std::uint32_t DesktopState::tick_locked() const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - start).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed) + 0x1000);
}

std::uint32_t DesktopState::dpi_at_locked(Point point) {
  const MonitorSpec* best = nullptr;
  std::int64_t best_distance = 0;
  for (const auto& monitor : monitors) {
    const std::int64_t dx = point.x < monitor.rect.left     ? monitor.rect.left - point.x
                            : point.x >= monitor.rect.right ? point.x - monitor.rect.right + 1
                                                            : 0;
    const std::int64_t dy = point.y < monitor.rect.top       ? monitor.rect.top - point.y
                            : point.y >= monitor.rect.bottom ? point.y - monitor.rect.bottom + 1
                                                             : 0;
    const std::int64_t distance = dx * dx + dy * dy;
    if (best == nullptr || distance < best_distance) {
      best = &monitor;
      best_distance = distance;
    }
  }
  return best == nullptr ? 96 : best->dpi;
}

WindowInfo DesktopState::info_locked(const WindowRecord& window) {
  WindowInfo info;
  info.hwnd = window.hwnd;
  info.thread_id = window.thread_id;
  info.process_id = window.process_id;
  info.class_name = window.class_name;
  info.title = window.title;
  info.label = window.label;
  info.style = window.style;
  info.ex_style = window.ex_style;
  info.rect = screen_rect_locked(window);
  info.client_rect = client_screen_rect_locked(window);
  info.parent = window.parent;
  info.owner = window.owner;
  info.visible = visible_locked(window);
  info.minimized = (window.style & ws::minimize) != 0;
  info.maximized = (window.style & ws::maximize) != 0;
  info.topmost = (window.ex_style & ws_ex::topmost) != 0;
  info.foreground = foreground == window.hwnd;
  info.message_only = window.message_only;
  info.display_affinity = window.display_affinity;
  info.dpi = dpi_at_locked(
      Point{(info.rect.left + info.rect.right) / 2, (info.rect.top + info.rect.bottom) / 2});
  info.region = window.region;
  info.layered_bitmap = window.layered_bitmap;
  info.layered_alpha = window.layered_alpha;
  const Hwnd root = root_locked(window.hwnd);
  auto at = std::find(z_order.begin(), z_order.end(), root);
  info.z_index = at == z_order.end() ? -1 : static_cast<std::int32_t>(at - z_order.begin());
  return info;
}

void DesktopState::wake_locked(ThreadRecord& thread, std::vector<std::function<void()>>& wakers) {
  thread.idle = false;
  if (thread.waker) wakers.push_back(thread.waker);
}

std::uint64_t DesktopState::post_event_locked(std::string kind, core::Json detail) {
  DesktopEvent event{next_event_sequence++, std::move(kind), std::move(detail), clock.unix_ms()};
  events.push_back(std::move(event));
  while (events.size() > max_kept_events) events.pop_front();
  changed.notify_all();
  return events.back().sequence;
}

bool DesktopState::wait_until(std::unique_lock<std::mutex>& lock,
                              std::optional<std::chrono::steady_clock::time_point> deadline,
                              const std::function<bool()>& done) {
  while (!done()) {
    if (deadline && clock.monotonic() >= *deadline) return false;
    changed.wait_for(lock, wait_recheck_interval);
  }
  return true;
}

bool DesktopState::run_one_sent(std::unique_lock<std::mutex>& lock, ThreadId self) {
  ThreadRecord* thread = find_thread_locked(self);
  if (thread == nullptr || thread->sent.empty() || thread->hung) return false;
  SentCall call = std::move(thread->sent.front());
  thread->sent.pop_front();
  lock.unlock();
  const LResult value = call.run ? call.run() : 0;
  call.run = nullptr;  // captures die outside the lock
  lock.lock();
  if (call.reply) {
    call.reply->done = true;
    call.reply->value = value;
    changed.notify_all();
  }
  return true;
}

Win32Result<LResult> DesktopState::call_on_thread(ThreadId target, std::function<LResult()> fn,
                                                  std::optional<std::uint32_t> timeout_ms,
                                                  bool abort_if_hung) {
  const ThreadId self = current_thread_of(*this);
  if (target == self) return fn();
  std::vector<std::function<void()>> wakers;
  auto reply = std::make_shared<SentReply>();
  std::unique_lock lock(mutex);
  ThreadRecord* thread = find_thread_locked(target);
  if (thread == nullptr || !thread->alive)
    return core::fail(Win32Error{error_code::invalid_thread_id});
  if (abort_if_hung && thread->hung) return core::fail(Win32Error{error_code::timeout});
  thread->sent.push_back(SentCall{std::move(fn), reply});
  wake_locked(*thread, wakers);
  changed.notify_all();
  lock.unlock();
  for (auto& waker : wakers) waker();
  lock.lock();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeout_ms) deadline = clock.monotonic() + std::chrono::milliseconds(*timeout_ms);
  while (!reply->done) {
    if (run_one_sent(lock, self)) continue;
    ThreadRecord* now = find_thread_locked(target);
    if (now == nullptr || !now->alive)
      return core::fail(Win32Error{error_code::invalid_window_handle});
    if (deadline && clock.monotonic() >= *deadline) {
      // The call stays queued; its answer is dropped when it runs.
      return core::fail(Win32Error{error_code::timeout});
    }
    changed.wait_for(lock, wait_recheck_interval);
  }
  return reply->value;
}

void DesktopState::notify_on_thread(ThreadId target, std::function<LResult()> fn) {
  if (target == current_thread_of(*this)) {
    fn();
    return;
  }
  std::vector<std::function<void()>> wakers;
  {
    std::lock_guard lock(mutex);
    ThreadRecord* thread = find_thread_locked(target);
    if (thread == nullptr || !thread->alive) return;
    thread->sent.push_back(SentCall{std::move(fn), nullptr});
    wake_locked(*thread, wakers);
    changed.notify_all();
  }
  for (auto& waker : wakers) waker();
}

LResult DesktopState::call_procedure(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                     LParam lparam) {
  WindowProc procedure;
  {
    std::lock_guard lock(mutex);
    WindowRecord* window = find_window_locked(hwnd);
    if (window == nullptr) return 0;
    procedure = window->procedure;
  }
  if (!procedure) return def_window_proc(hwnd, message, wparam, lparam);
  return procedure(hwnd, message, wparam, lparam);
}

Win32Result<LResult> DesktopState::send(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                        LParam lparam, std::optional<std::uint32_t> timeout_ms,
                                        std::uint32_t flags) {
  ThreadId target = 0;
  {
    std::lock_guard lock(mutex);
    WindowRecord* window = find_window_locked(hwnd);
    if (window == nullptr) return core::fail(Win32Error{error_code::invalid_window_handle});
    target = window->thread_id;
  }
  return call_on_thread(
      target,
      [this, hwnd, message, wparam, lparam] {
        return call_procedure(hwnd, message, wparam, lparam);
      },
      timeout_ms, (flags & smto::abortifhung) != 0);
}

void DesktopState::notify_window(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  ThreadId target = 0;
  {
    std::lock_guard lock(mutex);
    WindowRecord* window = find_window_locked(hwnd);
    if (window == nullptr) return;
    target = window->thread_id;
  }
  notify_on_thread(target, [this, hwnd, message, wparam, lparam] {
    return call_procedure(hwnd, message, wparam, lparam);
  });
}

void DesktopState::settle_foreground_locked() {
  if (!foreground_pending_since) return;
  if (clock.monotonic() - *foreground_pending_since <
      std::chrono::milliseconds(policy.foreground_after_hide_delay_ms))
    return;
  foreground_pending_since.reset();
  for (Hwnd candidate : z_order) {
    WindowRecord* window = find_window_locked(candidate);
    if (window != nullptr && !window->message_only && visible_locked(*window) &&
        (window->style & ws::minimize) == 0 && (window->ex_style & ws_ex::noactivate) == 0) {
      foreground = candidate;
      // As on Windows, the window that comes forward becomes its thread's
      // active window and takes the focus from a hidden one, so the wheel
      // and keys reach it instead of the window that went away.
      if (ThreadRecord* thread = find_thread_locked(window->thread_id)) {
        thread->active = candidate;
        if (!thread->focus || root_locked(thread->focus) != candidate) thread->focus = candidate;
      }
      // The system itself put the bare desktop forward, not a person's input:
      // a program may take the foreground from it as from nobody.
      if (candidate == shell_window) foreground_allowed_any = true;
      post_event_locked("foreground.changed", core::Json{{"hwnd", candidate.value}});
      return;
    }
  }
}

void DesktopState::tell_observers(const std::vector<Hwnd>& changed_windows,
                                  const std::vector<WindowInfo>& destroyed) {
  std::vector<Desktop::WindowObserver> listeners;
  std::vector<WindowInfo> infos;
  {
    std::lock_guard lock(mutex);
    if (observers.empty()) return;
    for (const auto& [id, observer] : observers) listeners.push_back(observer);
    for (Hwnd hwnd : changed_windows) {
      if (WindowRecord* window = find_window_locked(hwnd)) infos.push_back(info_locked(*window));
    }
  }
  for (const auto& listener : listeners) {
    for (const auto& info : infos) listener(info, false);
    for (const auto& info : destroyed) listener(info, true);
  }
}

ThreadId current_thread_of(DesktopState& state) {
  if (binding.serial == state.serial && binding.thread_id != 0) return binding.thread_id;
  return state.owner.current_thread();
}

// --- Desktop.

Desktop::Desktop(const core::Clock& clock) : state_(std::make_unique<DesktopState>(*this, clock)) {
  state_->self_process_id = static_cast<ProcessId>(::getpid());
  ProcessRecord self;
  self.process_id = state_->self_process_id;
  self.spec.image_path = "C:\\Program Files\\Vel Quist\\velquist.exe";
  // A test may start a copy that stands for another program's image.
  if (const char* image = std::getenv("VELQUIST_STANDIN_IMAGE_PATH");
      image != nullptr && *image != '\0') {
    self.spec.image_path = image;
  }
  // A process started elevated (by the stand-in's Task Scheduler, or by a
  // test) says so at its start, as its token would.
  if (const char* integrity = std::getenv("VELQUIST_STANDIN_INTEGRITY"); integrity != nullptr) {
    const std::string_view level(integrity);
    if (level == "high") self.spec.integrity_rid = integrity_rid_high;
    if (level == "system") self.spec.integrity_rid = integrity_rid_system;
    if (level == "low") self.spec.integrity_rid = integrity_rid_low;
  }
  if (const char* failing = std::getenv("VELQUIST_STANDIN_FAILING_CALLS"); failing != nullptr) {
    fail_calls_from_start(state_->faults, failing, self.spec.integrity_rid >= integrity_rid_high);
  }
  self.os_process = true;
  self.spec.file_version = FileVersion{1, 0, 0, 0};
  state_->processes[self.process_id] = std::move(self);
  state_->monitors.push_back(
      MonitorSpec{"\\\\.\\DISPLAY1", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 96, true});
  state_->cursor = Point{960, 540};
}

Desktop::~Desktop() {
  // Modules may hold procedures that capture them; they go first.
  std::map<std::string, std::unique_ptr<DesktopModule>, std::less<>> modules;
  {
    std::lock_guard lock(state_->mutex);
    modules.swap(state_->modules);
  }
  modules.clear();
}

const core::Clock& Desktop::clock() const {
  return state_->clock;
}

void Desktop::time_moved() {
  { std::lock_guard lock(state_->mutex); }
  state_->changed.notify_all();
  state_->faults.time_moved();
}

std::uint32_t Desktop::tick_count() const {
  return state_->tick_locked();
}

DesktopPolicy Desktop::policy() const {
  std::lock_guard lock(state_->mutex);
  return state_->policy;
}

void Desktop::set_policy(const DesktopPolicy& policy) {
  std::lock_guard lock(state_->mutex);
  state_->policy = policy;
}

FaultTable& Desktop::faults() {
  return state_->faults;
}

std::optional<OsVersionSpec> Desktop::os_version() const {
  std::lock_guard lock(state_->mutex);
  return state_->os_version;
}

void Desktop::set_os_version(std::optional<OsVersionSpec> version) {
  std::lock_guard lock(state_->mutex);
  state_->os_version = version;
}

ProcessId Desktop::self_process_id() const {
  return state_->self_process_id;
}

ProcessId Desktop::add_process(ProcessSpec spec) {
  std::lock_guard lock(state_->mutex);
  // The program's own id is the real one, and peers keep theirs: a model
  // process never takes an id already known, or its threads and windows
  // would be counted as the program's.
  while (state_->processes.contains(state_->next_process_id)) state_->next_process_id += 4;
  ProcessRecord record;
  record.process_id = state_->next_process_id;
  state_->next_process_id += 4;
  record.spec = std::move(spec);
  const ProcessId id = record.process_id;
  state_->processes[id] = std::move(record);
  return id;
}

void Desktop::add_peer_process(ProcessId process_id, ProcessSpec spec) {
  std::lock_guard lock(state_->mutex);
  if (state_->processes.contains(process_id)) return;
  ProcessRecord record;
  record.process_id = process_id;
  record.spec = std::move(spec);
  record.os_process = true;
  state_->processes[process_id] = std::move(record);
}

std::optional<ProcessRecord> Desktop::process(ProcessId process_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->processes.find(process_id);
  if (it == state_->processes.end()) return std::nullopt;
  return it->second;
}

std::vector<ProcessRecord> Desktop::processes() const {
  std::lock_guard lock(state_->mutex);
  std::vector<ProcessRecord> out;
  for (const auto& [id, record] : state_->processes) out.push_back(record);
  return out;
}

namespace {
ThreadId new_thread_locked(DesktopState& state, ProcessId process_id) {
  ThreadRecord record;
  record.thread_id = state.next_thread_id;
  state.next_thread_id += 4;
  record.process_id = process_id;
  const ThreadId id = record.thread_id;
  state.threads[id] = std::move(record);
  if (auto it = state.processes.find(process_id); it != state.processes.end())
    it->second.threads.push_back(id);
  return id;
}
}  // namespace

ThreadId Desktop::current_thread() {
  if (binding.serial == state_->serial && binding.thread_id != 0) return binding.thread_id;
  return attach_current_thread(state_->self_process_id);
}

ThreadId Desktop::attach_current_thread(ProcessId process_id) {
  ThreadId id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = new_thread_locked(*state_, process_id);
  }
  if (binding.serial != 0 && binding.serial != state_->serial) {
    // A thread that outlived a previous desktop: that one's record simply ends with it.
    binding.desktop.reset();
  }
  binding.serial = state_->serial;
  binding.thread_id = id;
  binding.desktop = weak_from_this();
  return id;
}

void Desktop::detach_current_thread() {
  if (binding.serial != state_->serial || binding.thread_id == 0) return;
  const ThreadId id = binding.thread_id;
  binding.thread_id = 0;
  binding.serial = 0;
  std::vector<Hwnd> owned;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [value, window] : state_->windows) {
      if (window.thread_id == id && !window.parent) owned.push_back(window.hwnd);
    }
  }
  // Its windows go with it, as the system destroys a thread's windows when it ends.
  binding.serial = state_->serial;
  binding.thread_id = id;
  for (Hwnd hwnd : owned) (void)destroy_window_in(*state_, hwnd);
  binding.thread_id = 0;
  binding.serial = 0;
  std::vector<SentCall> dropped;
  {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->hooks, [&](const HookRecord& hook) { return hook.installer == id; });
    std::erase_if(state_->win_event_hooks,
                  [&](const WinEventHookRecord& hook) { return hook.installer == id; });
    if (ThreadRecord* thread = state_->find_thread_locked(id)) {
      thread->alive = false;
      for (auto& call : thread->sent) dropped.push_back(std::move(call));
      thread->sent.clear();
      thread->posted.clear();
      thread->waker = nullptr;
    }
    state_->changed.notify_all();
  }
}

namespace {

// The handles of started threads whose bodies have ended; state.mutex held.
std::vector<core::NamedThread> take_ended_threads(DesktopState& state) {
  std::vector<core::NamedThread> ended;
  for (auto it = state.started_threads.begin(); it != state.started_threads.end();) {
    if (std::ranges::find(state.started_running, it->first) == state.started_running.end()) {
      ended.push_back(std::move(it->second));
      it = state.started_threads.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

}  // namespace

core::Result<ThreadId> Desktop::start_thread(ProcessId process_id, std::string name,
                                             std::function<void()> body) {
  struct Start {
    std::mutex mutex;
    std::condition_variable ready;
    ThreadId id = 0;
  };
  auto start = std::make_shared<Start>();
  auto self = shared_from_this();
  auto spawned =
      core::spawn_named_thread(std::move(name), [self, start, process_id, body = std::move(body)] {
        const ThreadId id = self->attach_current_thread(process_id);
        {
          std::lock_guard lock(self->state_->mutex);
          self->state_->started_running.push_back(id);
        }
        {
          std::lock_guard lock(start->mutex);
          start->id = id;
        }
        start->ready.notify_all();
        owning_desktop = self.get();
        body();
        self->detach_current_thread();
        owning_desktop = nullptr;
        {
          std::lock_guard lock(self->state_->mutex);
          std::erase(self->state_->started_running, id);
        }
        self->state_->changed.notify_all();
      });
  if (!spawned) return core::fail(spawned.error().text());
  ThreadId id = 0;
  {
    std::unique_lock lock(start->mutex);
    start->ready.wait(lock, [&] { return start->id != 0; });
    id = start->id;
  }
  std::vector<core::NamedThread> ended;
  {
    std::lock_guard lock(state_->mutex);
    ended = take_ended_threads(*state_);
    state_->started_threads.emplace(id, std::move(*spawned));
  }
  for (core::NamedThread& thread : ended) (void)thread.join();
  return id;
}

void Desktop::end_started_threads(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  for (ThreadId id : state_->started_running) {
    if (ThreadRecord* thread = state_->find_thread_locked(id); thread != nullptr && thread->alive) {
      thread->quit_code = 0;
      thread->hung = false;
    }
  }
  state_->changed.notify_all();
  // Real time: the model's clock may be one the test moves by hand.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!state_->started_running.empty() && std::chrono::steady_clock::now() < deadline) {
    state_->changed.wait_until(lock, deadline);
  }
  std::vector<core::NamedThread> ended = take_ended_threads(*state_);
  lock.unlock();
  for (core::NamedThread& thread : ended) (void)thread.join();
}

bool Desktop::thread_alive(ThreadId thread_id) const {
  std::lock_guard lock(state_->mutex);
  const ThreadRecord* thread = state_->find_thread_locked(thread_id);
  return thread != nullptr && thread->alive;
}

ProcessId Desktop::thread_process(ThreadId thread_id) const {
  std::lock_guard lock(state_->mutex);
  const ThreadRecord* thread = state_->find_thread_locked(thread_id);
  return thread == nullptr ? 0 : thread->process_id;
}

void Desktop::set_thread_hung(ThreadId thread_id, bool hung) {
  std::lock_guard lock(state_->mutex);
  if (ThreadRecord* thread = state_->find_thread_locked(thread_id)) thread->hung = hung;
  state_->changed.notify_all();
}

void Desktop::set_thread_waker(ThreadId thread_id, std::function<void()> waker) {
  std::lock_guard lock(state_->mutex);
  if (ThreadRecord* thread = state_->find_thread_locked(thread_id))
    thread->waker = std::move(waker);
}

bool Desktop::wait_process_idle(ProcessId process_id, std::uint32_t timeout_ms) {
  std::unique_lock lock(state_->mutex);
  const auto deadline = state_->clock.monotonic() + std::chrono::milliseconds(timeout_ms);
  return state_->wait_until(lock, deadline, [&] {
    for (const auto& [id, thread] : state_->threads) {
      if (thread.process_id != process_id || !thread.alive) continue;
      if (!thread.idle || !thread.sent.empty() || !thread.posted.empty()) return false;
    }
    // A due timer is a WM_TIMER the thread has yet to take.
    const auto now = state_->clock.monotonic();
    for (const auto& [hwnd, window] : state_->windows) {
      if (window.process_id != process_id) continue;
      for (const auto& [timer_id, timer] : window.timers)
        if (timer.due <= now) return false;
    }
    return true;
  });
}

std::optional<WindowInfo> Desktop::window_info(Hwnd hwnd) const {
  std::lock_guard lock(state_->mutex);
  state_->settle_foreground_locked();
  const WindowRecord* window = state_->find_window_locked(hwnd);
  if (window == nullptr) return std::nullopt;
  return state_->info_locked(*window);
}

std::vector<WindowInfo> Desktop::windows() const {
  std::lock_guard lock(state_->mutex);
  state_->settle_foreground_locked();
  std::vector<WindowInfo> out;
  std::function<void(Hwnd)> add = [&](Hwnd hwnd) {
    WindowRecord* window = state_->find_window_locked(hwnd);
    if (window == nullptr) return;
    out.push_back(state_->info_locked(*window));
    for (Hwnd child : window->children) add(child);
  };
  for (Hwnd hwnd : state_->z_order) add(hwnd);
  for (const auto& [value, window] : state_->windows) {
    if (window.message_only) out.push_back(state_->info_locked(window));
  }
  return out;
}

void Desktop::set_window_label(Hwnd hwnd, std::string label) {
  std::lock_guard lock(state_->mutex);
  if (WindowRecord* window = state_->find_window_locked(hwnd)) window->label = std::move(label);
}

Hwnd Desktop::find_window_by_label(std::string_view label) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& [value, window] : state_->windows) {
    if (window.label == label) return window.hwnd;
  }
  return null_hwnd;
}

void Desktop::set_style_writes_refused(Hwnd hwnd, bool refused) {
  std::lock_guard lock(state_->mutex);
  if (WindowRecord* window = state_->find_window_locked(hwnd))
    window->style_writes_refused = refused;
}

void Desktop::set_frame_insets(Hwnd hwnd, Rect insets) {
  {
    std::lock_guard lock(state_->mutex);
    if (WindowRecord* window = state_->find_window_locked(hwnd)) window->insets = insets;
  }
  state_->tell_observers({hwnd}, {});
}

std::uint64_t Desktop::observe_windows(WindowObserver observer) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->next_observer++;
  state_->observers[id] = std::move(observer);
  return id;
}

void Desktop::unobserve_windows(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  state_->observers.erase(id);
}

std::uint64_t Desktop::observe_input(InputObserver observer) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->next_observer++;
  state_->input_observers[id] = std::move(observer);
  return id;
}

void Desktop::unobserve_input(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  state_->input_observers.erase(id);
}

std::uint64_t Desktop::observe_file_drops(FileDropObserver observer) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->next_observer++;
  state_->file_drop_observers[id] = std::move(observer);
  return id;
}

void Desktop::unobserve_file_drops(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  state_->file_drop_observers.erase(id);
}

std::size_t Desktop::deliver_file_drop(const DroppedFiles& drop) {
  std::vector<FileDropObserver> copies;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, observer] : state_->file_drop_observers) copies.push_back(observer);
  }
  for (const auto& observer : copies) observer(drop);
  return copies.size();
}

void DesktopState::tell_input_observers(const Desktop::DeliveredInput& input) {
  std::vector<Desktop::InputObserver> copies;
  {
    std::lock_guard lock(mutex);
    for (const auto& [id, observer] : input_observers) copies.push_back(observer);
  }
  for (const auto& observer : copies) observer(input);
}

// A top-level window whose monitor's DPI changed is told, as Windows tells a
// per-monitor-aware window (the model suggests no new rect: lParam is 0).
void Desktop::set_monitors(std::vector<MonitorSpec> monitors) {
  std::vector<std::pair<Hwnd, std::uint32_t>> rescaled;
  Hwnd shell;
  {
    std::lock_guard lock(state_->mutex);
    std::map<std::uintptr_t, std::uint32_t> before;
    for (const auto& [handle, window] : state_->windows) {
      if (!window.parent && !window.message_only) before[handle] = state_->info_locked(window).dpi;
    }
    state_->monitors = std::move(monitors);
    // Explorer's desktop window follows the display layout: it covers the
    // whole virtual screen.
    if (WindowRecord* window = state_->find_window_locked(state_->shell_window)) {
      Rect screen;
      for (const MonitorSpec& monitor : state_->monitors)
        screen = union_rects(screen, monitor.rect);
      window->rect = screen;
      shell = window->hwnd;
    }
    for (const auto& [handle, dpi] : before) {
      auto window = state_->windows.find(handle);
      if (window == state_->windows.end()) continue;
      const std::uint32_t now = state_->info_locked(window->second).dpi;
      if (now != dpi) rescaled.emplace_back(Hwnd{handle}, now);
    }
  }
  if (shell) state_->tell_observers({shell}, {});
  for (const auto& [hwnd, dpi] : rescaled)
    state_->notify_window(hwnd, wm::dpichanged, static_cast<WParam>(dpi | (dpi << 16)), 0);
}

std::vector<MonitorSpec> Desktop::monitors() const {
  std::lock_guard lock(state_->mutex);
  return state_->monitors;
}

std::uint64_t Desktop::post_event(std::string kind, core::Json detail) {
  std::lock_guard lock(state_->mutex);
  return state_->post_event_locked(std::move(kind), std::move(detail));
}

std::uint64_t Desktop::last_event_sequence() const {
  std::lock_guard lock(state_->mutex);
  return state_->next_event_sequence - 1;
}

std::optional<DesktopEvent> Desktop::wait_event(const std::vector<std::string>& kinds,
                                                std::uint64_t since, std::uint32_t timeout_ms) {
  std::unique_lock lock(state_->mutex);
  std::optional<DesktopEvent> found;
  const auto deadline = state_->clock.monotonic() + std::chrono::milliseconds(timeout_ms);
  state_->wait_until(lock, deadline, [&] {
    state_->settle_foreground_locked();
    for (const auto& event : state_->events) {
      if (event.sequence <= since) continue;
      if (kinds.empty() || std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end()) {
        found = event;
        return true;
      }
    }
    return false;
  });
  return found;
}

DesktopModule& Desktop::module(std::string_view name, const ModuleFactory& make) {
  {
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->modules.find(name); it != state_->modules.end()) return *it->second;
  }
  // Made outside the lock: the module may call back into the desktop.
  auto made = make(*this);
  std::lock_guard lock(state_->mutex);
  auto [it, inserted] = state_->modules.emplace(std::string(name), std::move(made));
  return *it->second;
}

DesktopModule* Desktop::find_module(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->modules.find(name);
  return it == state_->modules.end() ? nullptr : it->second.get();
}

DesktopState& Desktop::state() {
  return *state_;
}

std::shared_ptr<Desktop> current_desktop() {
  if (owning_desktop != nullptr) return owning_desktop->shared_from_this();
  std::lock_guard lock(current_mutex);
  if (!current) {
    current = std::make_shared<Desktop>(core::system_clock());
    (void)current->start_shell();
  }
  return current;
}

void install_desktop(std::shared_ptr<Desktop> desktop) {
  std::shared_ptr<Desktop> old;
  std::lock_guard lock(current_mutex);
  old = std::move(current);
  current = std::move(desktop);
}

DesktopScope::DesktopScope(const core::Clock& clock) : desktop_(std::make_shared<Desktop>(clock)) {
  {
    std::lock_guard lock(current_mutex);
    previous_ = current;
    current = desktop_;
  }
  (void)desktop_->start_shell();
}

DesktopScope::~DesktopScope() {
  {
    std::lock_guard lock(current_mutex);
    current = previous_;
  }
  desktop_->end_started_threads(std::chrono::seconds(5));
  desktop_->detach_current_thread();
}

}  // namespace platform::standin
