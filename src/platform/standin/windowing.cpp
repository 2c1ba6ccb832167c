#include "src/platform/windowing.h"

#include <algorithm>
#include <utility>

#include "src/core/utf.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/standin/sizing_loop.h"
#include "src/platform/standin/window_broker.h"

namespace platform {

using standin::caller_process;
using standin::Deferred;
using standin::DesktopState;
using standin::ensure_window_broker_listening;
using standin::fault_of;
using standin::find_foreign_window;
using standin::foreign_window;
using standin::foreign_window_title;
using standin::frame_insets_for;
using standin::is_foreign_window;
using standin::model;
using standin::place_in_front;
using standin::prepend_window;
using standin::siblings_of;
using standin::ThreadRecord;
using standin::truncate_utf16;
using standin::win32_fail;
using standin::WindowRecord;

namespace {
constexpr std::uint32_t first_foreign_atom = 0xC000;
}  // namespace

// --- Threads and processes.

ThreadId get_current_thread_id() {
  return standin::current_thread_of(model());
}

ProcessId get_current_process_id() {
  DesktopState& state = model();
  return caller_process(state, standin::current_thread_of(state));
}

// --- Classes.

Win32Result<Atom> register_class(const WindowClass& window_class) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "RegisterClassExW")) return win32_fail(fault->code);
  if (window_class.name.empty() || !window_class.procedure)
    return win32_fail(error_code::invalid_parameter);
  const ProcessId process = caller_process(state, standin::current_thread_of(state));
  std::lock_guard lock(state.mutex);
  auto key = std::pair{process, window_class.name};
  if (state.classes.contains(key)) return win32_fail(error_code::class_already_exists);
  standin::ClassRecord record{process, window_class, state.next_atom++};
  if (state.next_atom < first_foreign_atom) state.next_atom = first_foreign_atom;
  const Atom atom = record.atom;
  state.classes.emplace(std::move(key), std::move(record));
  return atom;
}

Win32Result<void> unregister_class(const std::string& class_name) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "UnregisterClassW")) return win32_fail(fault->code);
  const ProcessId process = caller_process(state, standin::current_thread_of(state));
  std::lock_guard lock(state.mutex);
  auto it = state.classes.find(std::pair{process, class_name});
  if (it == state.classes.end()) return win32_fail(error_code::class_does_not_exist);
  for (const auto& [value, window] : state.windows) {
    if (window.process_id == process && window.class_name == class_name)
      return win32_fail(error_code::class_has_windows);
  }
  state.classes.erase(it);
  return {};
}

// --- Windows.

Win32Result<Hwnd> create_window_ex(const CreateWindowParams& params) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "CreateWindowExW")) {
    if (fault->mode == standin::FaultMode::null_object) return win32_fail(0);
    return win32_fail(fault->code);
  }
  const ThreadId caller = standin::current_thread_of(state);
  const ProcessId process = caller_process(state, caller);
  Hwnd hwnd;
  Deferred deferred;
  {
    std::lock_guard lock(state.mutex);
    auto cls = state.classes.find(std::pair{process, params.class_name});
    if (cls == state.classes.end()) return win32_fail(error_code::cannot_find_wnd_class);
    WindowRecord window;
    window.hwnd = Hwnd{state.next_hwnd};
    state.next_hwnd += 0x10;
    window.thread_id = caller;
    window.process_id = process;
    window.class_name = params.class_name;
    window.class_style = cls->second.window_class.style;
    window.procedure = cls->second.window_class.procedure;
    window.cursor = cls->second.window_class.cursor;
    window.title = params.title;
    window.style = params.style & ~ws::visible;
    window.ex_style = params.ex_style;
    window.rect = Rect{params.x, params.y, params.x + std::max(0, params.width),
                       params.y + std::max(0, params.height)};
    window.insets = frame_insets_for(params.style);
    window.id = static_cast<std::intptr_t>(params.menu_or_id);
    if (params.parent == hwnd_message) {
      window.message_only = true;
    } else if ((params.style & ws::child) != 0) {
      WindowRecord* parent = state.find_window_locked(params.parent);
      if (parent == nullptr) return win32_fail(error_code::invalid_window_handle);
      window.parent = params.parent;
    } else if (params.parent) {
      if (state.find_window_locked(params.parent) == nullptr)
        return win32_fail(error_code::invalid_window_handle);
      window.owner = state.root_locked(params.parent);
    }
    hwnd = window.hwnd;
    auto& stored = state.windows.emplace(hwnd.value, std::move(window)).first->second;
    if (WindowRecord* parent = stored.parent ? state.find_window_locked(stored.parent) : nullptr) {
      prepend_window(parent->children, hwnd);
    } else if (!stored.message_only) {
      place_in_front(state, stored);
    }
  }
  CreateStruct create{params.create_param, params.parent, params.x,     params.y,
                      params.width,        params.height, params.style, params.ex_style,
                      params.class_name,   params.title};
  const LParam create_lparam = reinterpret_cast<LParam>(&create);
  if (state.call_procedure(hwnd, wm::nccreate, 0, create_lparam) == 0) {
    (void)standin::destroy_window_in(state, hwnd);
    return win32_fail(0);
  }
  if (state.call_procedure(hwnd, wm::create, 0, create_lparam) == -1) {
    (void)standin::destroy_window_in(state, hwnd);
    return win32_fail(0);
  }
  if (!is_window(hwnd)) return win32_fail(0);
  // Other programs of the user can find this process's top-level windows.
  if (process == state.self_process_id && params.parent != hwnd_message &&
      (params.style & ws::child) == 0) {
    ensure_window_broker_listening();
  }
  if ((params.style & ws::visible) != 0) {
    const bool activate = (params.style & ws::child) == 0 && params.parent != hwnd_message &&
                          (params.ex_style & ws_ex::noactivate) == 0;
    show_window(hwnd, activate ? sw::show : sw::showna);
  } else {
    state.tell_observers({hwnd}, {});
  }
  return hwnd;
}

namespace {

// Takes the window and its children out of the model, children first; their
// procedures get WM_DESTROY (parent first) and WM_NCDESTROY (children first).
void destroy_tree(DesktopState& state, Hwnd hwnd, std::vector<standin::WindowInfo>& destroyed) {
  state.call_procedure(hwnd, wm::destroy, 0, 0);
  std::vector<Hwnd> children;
  {
    std::lock_guard lock(state.mutex);
    if (WindowRecord* window = state.find_window_locked(hwnd)) children = window->children;
  }
  for (Hwnd child : children) destroy_tree(state, child, destroyed);
  state.call_procedure(hwnd, wm::ncdestroy, 0, 0);
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return;
  destroyed.push_back(state.info_locked(*window));
  const bool was_visible = state.visible_locked(*window);
  if (window->parent) {
    if (WindowRecord* parent = state.find_window_locked(window->parent))
      std::erase(parent->children, hwnd);
  }
  remove_from_z_order(state, hwnd);
  if (was_visible) post_visibility_event_locked(state, *window, false);
  if (state.capture == hwnd) state.capture = null_hwnd;
  for (auto& [id, thread] : state.threads) {
    if (thread.active == hwnd) thread.active = null_hwnd;
    if (thread.focus == hwnd) thread.focus = null_hwnd;
    std::erase_if(thread.posted, [&](const Message& message) { return message.hwnd == hwnd; });
  }
  state.session_listeners.erase(hwnd.value);
  if (state.shell_window == hwnd) state.shell_window = null_hwnd;
  state.windows.erase(hwnd.value);
  if (state.foreground == hwnd) {
    state.foreground = null_hwnd;
    state.foreground_pending_since = state.clock.monotonic();
    state.settle_foreground_locked();
  }
}

}  // namespace

namespace standin {

Win32Result<void> destroy_window_in(DesktopState& state, Hwnd hwnd) {
  const ThreadId caller = current_thread_of(state);
  std::vector<Hwnd> owned;
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr || window->destroying)
      return win32_fail(error_code::invalid_window_handle);
    if (window->thread_id != caller) return win32_fail(error_code::access_denied);
    window->destroying = true;
    for (const auto& [value, other] : state.windows) {
      if (other.owner == hwnd && !other.destroying) owned.push_back(other.hwnd);
    }
  }
  // Owned windows go first, each on the thread that may destroy it.
  for (Hwnd other : owned) {
    ThreadId owner_thread = 0;
    {
      std::lock_guard lock(state.mutex);
      if (WindowRecord* record = state.find_window_locked(other)) owner_thread = record->thread_id;
    }
    if (owner_thread == caller) {
      (void)destroy_window_in(state, other);
    } else if (owner_thread != 0) {
      state.notify_on_thread(owner_thread, [&state, other] {
        (void)destroy_window_in(state, other);
        return LResult{0};
      });
    }
  }
  std::vector<WindowInfo> destroyed;
  destroy_tree(state, hwnd, destroyed);
  std::vector<DesktopModule*> modules;
  {
    std::lock_guard lock(state.mutex);
    for (auto& [name, module] : state.modules) modules.push_back(module.get());
  }
  for (const auto& info : destroyed) {
    for (DesktopModule* module : modules) module->on_window_destroyed(info.hwnd);
  }
  state.tell_observers({}, destroyed);
  return {};
}

}  // namespace standin

Win32Result<void> destroy_window(Hwnd hwnd) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "DestroyWindow")) return win32_fail(fault->code);
  return standin::destroy_window_in(state, hwnd);
}

bool is_window(Hwnd hwnd) {
  if (is_foreign_window(hwnd)) return true;
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  return window != nullptr;
}

bool is_window_visible(Hwnd hwnd) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  return window != nullptr && state.visible_locked(*window);
}

bool is_iconic(Hwnd hwnd) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  return window != nullptr && (window->style & ws::minimize) != 0;
}

bool is_zoomed(Hwnd hwnd) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  return window != nullptr && (window->style & ws::maximize) != 0;
}

bool is_child(Hwnd parent, Hwnd hwnd) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  while (window != nullptr && window->parent) {
    if (window->parent == parent) return true;
    window = state.find_window_locked(window->parent);
  }
  return false;
}

bool is_hung_app_window(Hwnd hwnd) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return false;
  const ThreadRecord* thread = state.find_thread_locked(window->thread_id);
  return thread != nullptr && thread->hung;
}

ThreadId get_window_thread_process_id(Hwnd hwnd, ProcessId* process_id) {
  if (auto foreign = foreign_window(hwnd)) {
    if (process_id != nullptr) *process_id = foreign->process_id;
    return foreign->thread_id;
  }
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) {
    if (process_id != nullptr) *process_id = 0;
    return 0;
  }
  if (process_id != nullptr) *process_id = window->process_id;
  return window->thread_id;
}

Hwnd get_ancestor(Hwnd hwnd, std::uint32_t flags) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return null_hwnd;
  switch (flags) {
    case ga::parent:
      return window->parent;
    case ga::root:
      return state.root_locked(hwnd);
    case ga::rootowner: {
      Hwnd at = state.root_locked(hwnd);
      while (const WindowRecord* record = state.find_window_locked(at)) {
        if (!record->owner) break;
        at = state.root_locked(record->owner);
      }
      return at;
    }
    default:
      return null_hwnd;
  }
}

Hwnd get_parent(Hwnd hwnd) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return null_hwnd;
  return window->parent ? window->parent : window->owner;
}

Hwnd get_window(Hwnd hwnd, std::uint32_t command) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return null_hwnd;
  if (command == gw::owner) return window->owner;
  if (command == gw::child) return window->children.empty() ? null_hwnd : window->children.front();
  std::vector<Hwnd>* siblings = siblings_of(state, *window);
  if (siblings == nullptr || siblings->empty()) return null_hwnd;
  auto at = std::find(siblings->begin(), siblings->end(), hwnd);
  switch (command) {
    case gw::hwndfirst:
      return siblings->front();
    case gw::hwndlast:
      return siblings->back();
    case gw::hwndnext:
      return at == siblings->end() || at + 1 == siblings->end() ? null_hwnd : *(at + 1);
    case gw::hwndprev:
      return at == siblings->begin() || at == siblings->end() ? null_hwnd : *(at - 1);
    default:
      return null_hwnd;
  }
}

Win32Result<std::string> get_class_name(Hwnd hwnd, std::size_t max_utf16_units) {
  if (auto foreign = foreign_window(hwnd))
    return truncate_utf16(foreign->class_name, max_utf16_units);
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  if (max_utf16_units == 0) return win32_fail(error_code::insufficient_buffer);
  return truncate_utf16(window->class_name, max_utf16_units);
}

Win32Result<std::string> get_window_text(Hwnd hwnd, std::size_t max_utf16_units) {
  if (auto title = foreign_window_title(hwnd)) return truncate_utf16(*title, max_utf16_units);
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetWindowTextW")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  return truncate_utf16(window->title, max_utf16_units);
}

Win32Result<void> set_window_text(Hwnd hwnd, const std::string& text) {
  DesktopState& state = model();
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    window->title = text;
  }
  state.tell_observers({hwnd}, {});
  return {};
}

Win32Result<void> allow_window_message_across_integrity(Hwnd hwnd, std::uint32_t message) {
  (void)message;
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  // The stand-in desktop keeps no integrity barrier between its processes;
  // the system refuses a window of another process.
  if (window->process_id != state.self_process_id) return win32_fail(error_code::access_denied);
  return {};
}

std::vector<Hwnd> enum_windows() {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  return state.z_order;
}

std::vector<Hwnd> enum_child_windows(Hwnd parent) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  std::vector<Hwnd> out;
  std::function<void(Hwnd)> walk = [&](Hwnd at) {
    const WindowRecord* window = state.find_window_locked(at);
    if (window == nullptr) return;
    for (Hwnd child : window->children) {
      out.push_back(child);
      walk(child);
    }
  };
  walk(parent);
  return out;
}

Hwnd find_window(const std::string& class_name, const std::string& title) {
  DesktopState& state = model();
  if (fault_of(state, "FindWindowW")) return null_hwnd;
  {
    std::lock_guard lock(state.mutex);
    for (Hwnd hwnd : state.z_order) {
      const WindowRecord* window = state.find_window_locked(hwnd);
      if (window == nullptr) continue;
      if (!class_name.empty() && window->class_name != class_name) continue;
      if (!title.empty() && window->title != title) continue;
      return hwnd;
    }
  }
  // Then the top-level windows of the user's other programs.
  return find_foreign_window(class_name, title);
}

// --- Long values and subclassing.

Win32Result<std::intptr_t> get_window_long_ptr(Hwnd hwnd, std::int32_t index) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  const WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  switch (index) {
    case gwl::style:
      return static_cast<std::intptr_t>(window->style);
    case gwl::exstyle:
      return static_cast<std::intptr_t>(window->ex_style);
    case gwl::userdata:
      return window->userdata;
    case gwl::id:
      return window->id;
    case gwl::hwndparent:
      return static_cast<std::intptr_t>(window->parent ? window->parent.value
                                                       : window->owner.value);
    case gwl::hinstance:
      return 0x140000000;
    default:
      // The procedure is reached through set_window_proc.
      return win32_fail(error_code::invalid_parameter);
  }
}

Win32Result<std::intptr_t> set_window_long_ptr(Hwnd hwnd, std::int32_t index, std::intptr_t value) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetWindowLongPtrW")) return win32_fail(fault->code);
  // A style write asks the window first (WM_STYLECHANGING with STYLESTRUCT),
  // which may change the new value, and tells it after (WM_STYLECHANGED).
  struct StyleStruct {
    std::uint32_t style_old;
    std::uint32_t style_new;
  };
  constexpr std::uint32_t wm_stylechanging = 0x007C;
  constexpr std::uint32_t wm_stylechanged = 0x007D;
  const bool style_write = index == gwl::style || index == gwl::exstyle;
  StyleStruct styles{};
  if (style_write) {
    auto old = get_window_long_ptr(hwnd, index);
    if (!old) return win32_fail(old.error().code);
    styles = {static_cast<std::uint32_t>(*old), static_cast<std::uint32_t>(value)};
    (void)send_message(hwnd, wm_stylechanging, static_cast<WParam>(index),
                       reinterpret_cast<LParam>(&styles));
    value = static_cast<std::intptr_t>(styles.style_new);
  }
  std::intptr_t previous = 0;
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    const auto word = static_cast<std::uint32_t>(value);
    switch (index) {
      case gwl::style:
        previous = window->style;
        if (!window->style_writes_refused) window->style = word;
        break;
      case gwl::exstyle:
        previous = window->ex_style;
        if (!window->style_writes_refused) {
          // Topmost follows the z-order band, which only SetWindowPos moves.
          window->ex_style = (word & ~ws_ex::topmost) | (window->ex_style & ws_ex::topmost);
          if ((window->ex_style & ws_ex::layered) == 0) window->layered_bitmap.reset();
        }
        break;
      case gwl::userdata:
        previous = window->userdata;
        window->userdata = value;
        break;
      case gwl::id:
        previous = window->id;
        window->id = value;
        break;
      case gwl::hwndparent:
        previous = static_cast<std::intptr_t>(window->owner.value);
        if (!window->parent) window->owner = Hwnd{static_cast<std::uintptr_t>(value)};
        break;
      default:
        return win32_fail(error_code::invalid_parameter);
    }
  }
  state.tell_observers({hwnd}, {});
  if (style_write) {
    styles.style_new =
        static_cast<std::uint32_t>(get_window_long_ptr(hwnd, index).value_or(styles.style_new));
    (void)send_message(hwnd, wm_stylechanged, static_cast<WParam>(index),
                       reinterpret_cast<LParam>(&styles));
  }
  return previous;
}

Win32Result<WindowProc> set_window_proc(Hwnd hwnd, WindowProc procedure) {
  DesktopState& state = model();
  const ProcessId process = caller_process(state, standin::current_thread_of(state));
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  if (window->process_id != process) return win32_fail(error_code::access_denied);
  WindowProc previous = std::move(window->procedure);
  window->procedure = std::move(procedure);
  return previous;
}

LResult call_window_proc(const WindowProc& previous, Hwnd hwnd, std::uint32_t message,
                         WParam wparam, LParam lparam) {
  if (!previous) return def_window_proc(hwnd, message, wparam, lparam);
  return previous(hwnd, message, wparam, lparam);
}

LResult def_window_proc(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  (void)wparam;
  (void)lparam;
  switch (message) {
    case wm::nccreate:
      return 1;
    case wm::close:
      (void)destroy_window(hwnd);
      return 0;
    case wm::nchittest:
      return standin::sizing_border_hit(hwnd,
                                        Point{static_cast<std::int16_t>(lparam & 0xFFFF),
                                              static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)});
    case wm::mouseactivate: {
      // A child lets its parent decide first, as the system's default does.
      if ((get_window_long_ptr(hwnd, gwl::style).value_or(0) & ws::child) != 0) {
        if (const Hwnd parent = get_parent(hwnd)) {
          const LResult parents = send_message(parent, message, wparam, lparam);
          if (parents != 0) return parents;
        }
      }
      return ma::activate;
    }
    case wm::erasebkgnd:
      return 1;
    case wm::paint:
      (void)begin_paint(hwnd);
      end_paint(hwnd);
      return 0;
    default:
      return 0;
  }
}

}  // namespace platform
