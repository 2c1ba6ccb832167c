// The windowing port's foreground, activation and focus, on the model.
#include <algorithm>
#include <memory>
#include <utility>

#include "src/platform/input.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/standin/window_broker.h"
#include "src/platform/windowing.h"

namespace platform {

using standin::activate_window_in;
using standin::caller_process;
using standin::current_thread_of;
using standin::Desktop;
using standin::DesktopModule;
using standin::DesktopState;
using standin::destroy_window_in;
using standin::fault_of;
using standin::FaultMode;
using standin::model;
using standin::pass_foreground_right_to_peer;
using standin::place_in_front;
using standin::ThreadRecord;
using standin::win32_fail;
using standin::WindowRecord;

namespace {

constexpr ProcessId asfw_any = 0xFFFFFFFFu;

// Whether a process may take the foreground now (the system's foreground lock).
bool may_take_foreground_locked(DesktopState& state, ThreadId caller, ProcessId process) {
  if (!state.policy.foreground_lock) return true;
  if (!state.foreground) return true;
  const WindowRecord* current = state.find_window_locked(state.foreground);
  if (current == nullptr) return true;
  if (current->process_id == process) return true;
  if (state.last_input_process == process) return true;
  if (state.foreground_allowed_any || state.foreground_allowed.contains(process)) return true;
  const ThreadRecord* thread = state.find_thread_locked(caller);
  return thread != nullptr && thread->attached.contains(current->thread_id);
}

// The CBT hook of the thread, if one is installed: its answer, or 0.
LResult ask_cbt_locked_free(DesktopState& state, ThreadId thread, std::int32_t code, WParam wparam,
                            const std::function<LParam()>& make_lparam) {
  CbtProc procedure;
  {
    std::lock_guard lock(state.mutex);
    for (const auto& hook : state.hooks) {
      if (hook.kind == wh::cbt && hook.target == thread) {
        procedure = hook.cbt;
        break;
      }
    }
    if (!procedure) return 0;
  }
  auto answer = state.call_on_thread(
      thread,
      [procedure, code, wparam, make_lparam] { return procedure(code, wparam, make_lparam()); },
      state.policy.low_level_hooks_timeout_ms, false);
  return answer ? *answer : 0;
}

}  // namespace

namespace standin {

bool activate_window_in(DesktopState& state, Hwnd hwnd, bool by_user, bool mouse) {
  const ThreadId caller = current_thread_of(state);
  Hwnd root;
  Hwnd previous;
  ThreadId target_thread = 0;
  {
    std::lock_guard lock(state.mutex);
    state.settle_foreground_locked();
    root = state.root_locked(hwnd);
    WindowRecord* window = state.find_window_locked(root);
    if (window == nullptr || window->message_only) return false;
    ThreadRecord* thread = state.find_thread_locked(caller);
    const ProcessId process = thread == nullptr ? state.self_process_id : thread->process_id;
    if (!by_user && !may_take_foreground_locked(state, caller, process)) return false;
    previous = state.foreground;
    target_thread = window->thread_id;
    if (previous == root) {
      place_in_front(state, *window);
      return true;
    }
  }
  auto cbt_struct = std::make_shared<CbtActivateStruct>(CbtActivateStruct{mouse, previous});
  if (ask_cbt_locked_free(state, target_thread, hcbt::activate, root.value, [cbt_struct] {
        return reinterpret_cast<LParam>(cbt_struct.get());
      }) != 0) {
    return false;
  }
  Deferred deferred;
  Hwnd old_focus;
  Hwnd new_focus;
  ThreadId previous_thread = 0;
  ProcessId previous_process = 0;
  ProcessId target_process = 0;
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(root);
    if (window == nullptr) return false;
    if (WindowRecord* before = state.find_window_locked(previous)) {
      previous_thread = before->thread_id;
      previous_process = before->process_id;
    }
    target_process = window->process_id;
    state.foreground = root;
    state.foreground_pending_since.reset();
    state.foreground_allowed.clear();
    state.foreground_allowed_any = false;
    place_in_front(state, *window);
    if (ThreadRecord* thread = state.find_thread_locked(window->thread_id)) {
      thread->active = root;
      old_focus = thread->focus;
      if (!thread->focus || state.root_locked(thread->focus) != root) thread->focus = root;
      new_focus = thread->focus;
    }
    state.post_event_locked("foreground.changed",
                            core::Json{{"hwnd", root.value}, {"previous", previous.value}});
    queue_win_events_locked(state, event_id::system_foreground, root, window->thread_id,
                            window->process_id, deferred);
  }
  if (previous) {
    state.notify_window(previous, wm::activate, wa::inactive, static_cast<LParam>(root.value));
    if (previous_process != target_process)
      state.notify_window(previous, wm::activateapp, 0, target_thread);
  }
  if (previous_process != target_process)
    state.notify_window(root, wm::activateapp, 1, previous_thread);
  state.notify_window(root, wm::activate, mouse ? wa::clickactive : wa::active,
                      static_cast<LParam>(previous.value));
  if (old_focus != new_focus) {
    if (old_focus) state.notify_window(old_focus, wm::killfocus, new_focus.value, 0);
    state.notify_window(new_focus, wm::setfocus, old_focus.value, 0);
  }
  run_deferred(state, deferred);
  std::vector<Hwnd> changed{root};
  if (previous) changed.push_back(previous);
  state.tell_observers(changed, {});
  return true;
}

}  // namespace standin

Win32Result<void> Desktop::user_activate(Hwnd hwnd) {
  if (!platform::is_window(hwnd)) return win32_fail(error_code::invalid_window_handle);
  {
    std::lock_guard lock(state_->mutex);
    if (WindowRecord* window = state_->find_window_locked(state_->root_locked(hwnd))) {
      state_->last_input_process = window->process_id;
    }
  }
  if (!activate_window_in(*state_, hwnd, true, false)) return win32_fail(error_code::access_denied);
  return {};
}

void Desktop::end_process(ProcessId process_id) {
  std::vector<std::pair<ThreadId, std::vector<Hwnd>>> owned;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->processes.find(process_id);
    if (it == state_->processes.end()) return;
    it->second.ended = true;
    for (ThreadId thread : it->second.threads) {
      std::vector<Hwnd> windows;
      for (const auto& [value, window] : state_->windows) {
        if (window.thread_id == thread && !window.parent) windows.push_back(window.hwnd);
      }
      owned.emplace_back(thread, std::move(windows));
    }
  }
  // Each window is taken down on its own thread when it pumps; a thread that
  // no longer pumps has its windows removed directly.
  for (auto& [thread, windows] : owned) {
    for (Hwnd hwnd : windows) {
      state_->notify_on_thread(thread, [this, hwnd] {
        (void)destroy_window_in(*state_, hwnd);
        return LResult{0};
      });
    }
    (void)state_->call_on_thread(
        thread, [] { return LResult{0}; }, state_->policy.low_level_hooks_timeout_ms, true);
    std::lock_guard lock(state_->mutex);
    if (ThreadRecord* record = state_->find_thread_locked(thread)) {
      record->quit_code = 0;
      state_->changed.notify_all();
    }
  }
  std::vector<DesktopModule*> modules;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& [name, module] : state_->modules) modules.push_back(module.get());
  }
  for (DesktopModule* module : modules) module->on_process_ended(process_id);
}

Hwnd get_foreground_window() {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  state.settle_foreground_locked();
  return state.foreground;
}

bool set_foreground_window(Hwnd hwnd) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetForegroundWindow")) {
    // A null object here is the refusal that still lets the window come forward.
    if (fault->mode == FaultMode::null_object) (void)activate_window_in(state, hwnd, true, false);
    return false;
  }
  if (!is_window(hwnd)) return false;
  return activate_window_in(state, hwnd, false, false);
}

Win32Result<void> bring_window_to_top(Hwnd hwnd) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "BringWindowToTop")) return win32_fail(fault->code);
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    WindowRecord* root = state.find_window_locked(state.root_locked(hwnd));
    if (root != nullptr && !root->message_only) place_in_front(state, *root);
  }
  state.tell_observers({hwnd}, {});
  return {};
}

Win32Result<void> attach_thread_input(ThreadId attach, ThreadId to, bool do_attach) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "AttachThreadInput")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  ThreadRecord* from = state.find_thread_locked(attach);
  ThreadRecord* target = state.find_thread_locked(to);
  if (from == nullptr || target == nullptr || !from->alive || !target->alive || attach == to) {
    return win32_fail(error_code::invalid_parameter);
  }
  if (do_attach) {
    from->attached.insert(to);
    target->attached.insert(attach);
  } else {
    if (!from->attached.contains(to)) return win32_fail(error_code::invalid_parameter);
    from->attached.erase(to);
    target->attached.erase(attach);
  }
  return {};
}

Win32Result<void> allow_set_foreground_window(ProcessId process_id) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "AllowSetForegroundWindow")) return win32_fail(fault->code);
  const ThreadId caller = current_thread_of(state);
  bool known = false;
  {
    std::lock_guard lock(state.mutex);
    const ThreadRecord* thread = state.find_thread_locked(caller);
    const ProcessId process = thread == nullptr ? state.self_process_id : thread->process_id;
    if (!may_take_foreground_locked(state, caller, process))
      return win32_fail(error_code::access_denied);
    if (process_id == asfw_any) {
      state.foreground_allowed_any = true;
      return {};
    }
    known = state.processes.contains(process_id);
    if (known) state.foreground_allowed.insert(process_id);
  }
  // A program of its own: its model is in that process.
  if (pass_foreground_right_to_peer(process_id)) return {};
  if (!known) return win32_fail(error_code::invalid_parameter);
  return {};
}

Hwnd get_active_window() {
  DesktopState& state = model();
  const ThreadId caller = current_thread_of(state);
  std::lock_guard lock(state.mutex);
  const ThreadRecord* thread = state.find_thread_locked(caller);
  return thread == nullptr ? null_hwnd : thread->active;
}

Hwnd set_active_window(Hwnd hwnd) {
  DesktopState& state = model();
  const ThreadId caller = current_thread_of(state);
  Hwnd previous;
  bool take_foreground = false;
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    ThreadRecord* thread = state.find_thread_locked(caller);
    if (window == nullptr || thread == nullptr) return null_hwnd;
    if (window->thread_id != caller && !thread->attached.contains(window->thread_id))
      return null_hwnd;
    previous = thread->active;
    thread->active = state.root_locked(hwnd);
    const WindowRecord* current = state.find_window_locked(state.foreground);
    take_foreground = current != nullptr && current->thread_id == caller;
  }
  if (take_foreground) (void)activate_window_in(state, hwnd, true, false);
  return previous;
}

Hwnd get_focus() {
  DesktopState& state = model();
  const ThreadId caller = current_thread_of(state);
  std::lock_guard lock(state.mutex);
  const ThreadRecord* thread = state.find_thread_locked(caller);
  return thread == nullptr ? null_hwnd : thread->focus;
}

Win32Result<Hwnd> set_focus(Hwnd hwnd) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetFocus")) return win32_fail(fault->code);
  const ThreadId caller = current_thread_of(state);
  ThreadId owner_thread = 0;
  Hwnd previous;
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    ThreadRecord* thread = state.find_thread_locked(caller);
    if (thread == nullptr) return win32_fail(error_code::invalid_parameter);
    if (window->thread_id != caller && !thread->attached.contains(window->thread_id)) {
      return win32_fail(error_code::access_denied);
    }
    owner_thread = window->thread_id;
    previous = state.thread_locked(owner_thread).focus;
  }
  if (ask_cbt_locked_free(state, owner_thread, hcbt::setfocus, hwnd.value,
                          [previous] { return static_cast<LParam>(previous.value); }) != 0) {
    return win32_fail(0);
  }
  {
    std::lock_guard lock(state.mutex);
    ThreadRecord* thread = state.find_thread_locked(owner_thread);
    if (thread == nullptr) return win32_fail(error_code::invalid_parameter);
    thread->focus = hwnd;
    thread->active = state.root_locked(hwnd);
  }
  if (previous != hwnd) {
    if (previous) state.notify_window(previous, wm::killfocus, hwnd.value, 0);
    state.notify_window(hwnd, wm::setfocus, previous.value, 0);
  }
  return previous;
}

Win32Result<GuiThreadInfo> get_gui_thread_info(ThreadId thread_id) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetGUIThreadInfo")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  state.settle_foreground_locked();
  if (thread_id == 0) {
    const WindowRecord* current = state.find_window_locked(state.foreground);
    if (current == nullptr) return GuiThreadInfo{};
    thread_id = current->thread_id;
  }
  const ThreadRecord* thread = state.find_thread_locked(thread_id);
  if (thread == nullptr || !thread->alive) return win32_fail(error_code::invalid_parameter);
  GuiThreadInfo info;
  info.flags = thread->gui_flags;
  info.active = thread->active;
  info.focus = thread->focus;
  info.caret = thread->caret;
  info.caret_rect = thread->caret_rect;
  if (const WindowRecord* capture = state.find_window_locked(state.capture)) {
    if (capture->thread_id == thread_id) info.capture = state.capture;
  }
  return info;
}

Win32Result<void> flash_window(Hwnd hwnd, bool invert) {
  (void)invert;
  if (!is_window(hwnd)) return win32_fail(error_code::invalid_window_handle);
  return {};
}

// --- Properties, capture exclusion, layered windows.

Win32Result<void> set_prop(Hwnd hwnd, const std::string& name, std::uintptr_t value) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetPropW")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  window->properties[name] = value;
  return {};
}

std::uintptr_t get_prop(Hwnd hwnd, const std::string& name) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return 0;
  auto it = window->properties.find(name);
  return it == window->properties.end() ? 0 : it->second;
}

std::uintptr_t remove_prop(Hwnd hwnd, const std::string& name) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return 0;
  auto it = window->properties.find(name);
  if (it == window->properties.end()) return 0;
  const std::uintptr_t value = it->second;
  window->properties.erase(it);
  return value;
}

namespace {
// The first build that knows WDA_EXCLUDEFROMCAPTURE.
constexpr std::uint32_t exclude_from_capture_first_build = 19041;
}  // namespace

Win32Result<void> set_window_display_affinity(Hwnd hwnd, std::uint32_t affinity) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetWindowDisplayAffinity")) return win32_fail(fault->code);
  const ProcessId process = caller_process(state, current_thread_of(state));
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    if (window->process_id != process) return win32_fail(error_code::access_denied);
    if (window->parent) return win32_fail(error_code::invalid_parameter);
    if (affinity != wda::none && affinity != wda::monitor && affinity != wda::excludefromcapture) {
      return win32_fail(error_code::invalid_parameter);
    }
    const bool knows_exclusion =
        state.os_version && state.os_version->build >= exclude_from_capture_first_build;
    if (affinity == wda::excludefromcapture && !knows_exclusion)
      return win32_fail(error_code::invalid_parameter);
    window->display_affinity = affinity;
  }
  state.tell_observers({hwnd}, {});
  return {};
}

Win32Result<std::uint32_t> get_window_display_affinity(Hwnd hwnd) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetWindowDisplayAffinity")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  return window->display_affinity;
}

Win32Result<void> update_layered_window(Hwnd hwnd, const LayeredBitmap& bitmap) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "UpdateLayeredWindow")) return win32_fail(fault->code);
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    if ((window->ex_style & ws_ex::layered) == 0) return win32_fail(error_code::invalid_parameter);
    const auto expected = static_cast<std::size_t>(std::max(0, bitmap.size.width)) *
                          static_cast<std::size_t>(std::max(0, bitmap.size.height)) * 4;
    if (bitmap.size.width <= 0 || bitmap.size.height <= 0 || bitmap.bgra.size() != expected) {
      return win32_fail(error_code::invalid_parameter);
    }
    window->layered_bitmap = std::make_shared<const LayeredBitmap>(bitmap);
    // The window takes the bitmap's place and size.
    window->rect = Rect{bitmap.position.x, bitmap.position.y, bitmap.position.x + bitmap.size.width,
                        bitmap.position.y + bitmap.size.height};
  }
  state.tell_observers({hwnd}, {});
  return {};
}

Win32Result<void> set_layered_window_attributes(Hwnd hwnd, std::uint32_t color_key_bgr,
                                                std::uint8_t alpha, std::uint32_t flags) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetLayeredWindowAttributes")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  if ((window->ex_style & ws_ex::layered) == 0) return win32_fail(error_code::invalid_parameter);
  window->layered_color_key = color_key_bgr;
  window->layered_alpha = (flags & lwa::alpha) != 0 ? alpha : 255;
  window->layered_flags = flags;
  return {};
}

}  // namespace platform
