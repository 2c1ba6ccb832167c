#include "src/platform/standin/desktop/window_internals.h"

#include <algorithm>

#include "src/platform/input.h"

namespace platform::standin {

DesktopState& model() {
  return current_desktop()->state();
}

// Frame thickness as a classic themed frame would have it at 96 DPI.
Rect frame_insets_for(std::uint32_t style) {
  if ((style & ws::child) != 0) return (style & ws::border) != 0 ? Rect{1, 1, 1, 1} : Rect{};
  if ((style & ws::caption) == ws::caption) {
    return (style & ws::thickframe) != 0 ? Rect{8, 31, 8, 8} : Rect{3, 26, 3, 3};
  }
  if ((style & ws::thickframe) != 0) return Rect{8, 8, 8, 8};
  if ((style & ws::border) != 0) return Rect{1, 1, 1, 1};
  return Rect{};
}

// Keeps at most max_units - 1 UTF-16 units (room for the terminator), whole characters only.
std::string truncate_utf16(const std::string& text, std::size_t max_units) {
  if (max_units == 0) return {};
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t needed = length == 4 ? 2 : 1;
    if (units + needed > max_units - 1) break;
    units += needed;
    i += length;
  }
  return text.substr(0, std::min(i, text.size()));
}

void prepend_window(std::vector<Hwnd>& list, Hwnd hwnd) {
  list.push_back(hwnd);
  std::rotate(list.begin(), list.end() - 1, list.end());
}

void remove_from_z_order(DesktopState& state, Hwnd hwnd) {
  std::erase(state.z_order, hwnd);
}

void keep_shell_window_last(DesktopState& state) {
  if (!state.shell_window) return;
  if (WindowRecord* shell = state.find_window_locked(state.shell_window))
    shell->ex_style &= ~ws_ex::topmost;
  auto at = std::find(state.z_order.begin(), state.z_order.end(), state.shell_window);
  if (at == state.z_order.end() || at + 1 == state.z_order.end()) return;
  std::rotate(at, at + 1, state.z_order.end());
}

// Puts a top-level window at the front of its band.
void place_in_front(DesktopState& state, WindowRecord& window) {
  remove_from_z_order(state, window.hwnd);
  const bool topmost = (window.ex_style & ws_ex::topmost) != 0;
  auto at = state.z_order.begin();
  if (!topmost) {
    at = std::find_if(state.z_order.begin(), state.z_order.end(), [&](Hwnd other) {
      const WindowRecord* record = state.find_window_locked(other);
      return record == nullptr || (record->ex_style & ws_ex::topmost) == 0;
    });
  }
  state.z_order.insert(at, window.hwnd);
  keep_shell_window_last(state);
}

void place_at_back(DesktopState& state, WindowRecord& window) {
  remove_from_z_order(state, window.hwnd);
  window.ex_style &= ~ws_ex::topmost;
  state.z_order.push_back(window.hwnd);
  keep_shell_window_last(state);
}

void place_after(DesktopState& state, WindowRecord& window, Hwnd after) {
  remove_from_z_order(state, window.hwnd);
  auto at = std::find(state.z_order.begin(), state.z_order.end(), after);
  if (at == state.z_order.end()) {
    place_in_front(state, window);
    return;
  }
  const WindowRecord* other = state.find_window_locked(after);
  const bool after_topmost = other != nullptr && (other->ex_style & ws_ex::topmost) != 0;
  if (after_topmost) {
    window.ex_style |= ws_ex::topmost;
  } else {
    window.ex_style &= ~ws_ex::topmost;
  }
  state.z_order.insert(at + 1, window.hwnd);
  keep_shell_window_last(state);
}

std::vector<Hwnd>* siblings_of(DesktopState& state, const WindowRecord& window) {
  if (window.parent) {
    WindowRecord* parent = state.find_window_locked(window.parent);
    return parent == nullptr ? nullptr : &parent->children;
  }
  return window.message_only ? nullptr : &state.z_order;
}

ProcessId caller_process(DesktopState& state, ThreadId caller) {
  std::lock_guard lock(state.mutex);
  ThreadRecord* thread = state.find_thread_locked(caller);
  return thread == nullptr ? state.self_process_id : thread->process_id;
}

struct AfterChange {
  std::vector<Hwnd> changed;
  std::vector<WindowInfo> destroyed;
};

// Visibility events of top-level windows for events.wait.
void post_visibility_event_locked(DesktopState& state, const WindowRecord& window, bool visible) {
  if (window.parent || window.message_only) return;
  core::Json detail{
      {"hwnd", window.hwnd.value}, {"class", window.class_name}, {"title", window.title}};
  if (!window.label.empty()) detail["label"] = window.label;
  state.post_event_locked(visible ? "window.shown" : "window.hidden", std::move(detail));
}

// WinEvent callbacks for an event, each to run on its hook's thread.
void queue_win_events_locked(DesktopState& state, std::uint32_t event, Hwnd hwnd,
                             ThreadId event_thread, ProcessId event_process, Deferred& out) {
  const std::uint32_t time_ms = state.tick_locked();
  for (const auto& hook : state.win_event_hooks) {
    if (event < hook.event_min || event > hook.event_max) continue;
    if (hook.process_filter != 0 && hook.process_filter != event_process) continue;
    if (hook.thread_filter != 0 && hook.thread_filter != event_thread) continue;
    const ThreadRecord* installer = state.find_thread_locked(hook.installer);
    if ((hook.flags & winevent::skipownthread) != 0 && hook.installer == event_thread) continue;
    if ((hook.flags & winevent::skipownprocess) != 0 && installer != nullptr &&
        installer->process_id == event_process)
      continue;
    auto procedure = hook.procedure;
    const HwinEventHook handle = hook.hook;
    out.emplace_back(hook.installer, [procedure, handle, event, hwnd, event_thread, time_ms] {
      procedure(handle, event, hwnd, 0, 0, event_thread, time_ms);
      return LResult{0};
    });
  }
}

void run_deferred(DesktopState& state, Deferred& deferred) {
  for (auto& [thread, fn] : deferred) state.notify_on_thread(thread, std::move(fn));
  deferred.clear();
}

}  // namespace platform::standin
