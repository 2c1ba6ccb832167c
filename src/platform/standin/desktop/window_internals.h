#pragma once

// Helpers the stand-in port views share (windowing, input, display, dwm...).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/platform/standin/desktop/desktop_state.h"
#include "src/platform/standin/port_faults.h"

namespace platform::standin {

DesktopState& model();

// Counts the call, waits out a scripted delay or block, and answers a scripted
// outcome (failure, null object, partial), if one is due. No lock held.
inline std::optional<Fault> fault_of(DesktopState& state, std::string_view call) {
  return state.faults.take(call);
}

// Frame thickness as a themed frame has it at 96 DPI.
Rect frame_insets_for(std::uint32_t style);

// At most max_units - 1 UTF-16 units (room for the terminator), whole characters only.
std::string truncate_utf16(const std::string& text, std::size_t max_units);

// Z-order of top-level windows; lock held.
void remove_from_z_order(DesktopState& state, Hwnd hwnd);
void place_in_front(DesktopState& state, WindowRecord& window);
void place_at_back(DesktopState& state, WindowRecord& window);
void place_after(DesktopState& state, WindowRecord& window, Hwnd after);
std::vector<Hwnd>* siblings_of(DesktopState& state, const WindowRecord& window);
// The shell's desktop window stays behind every other top-level window, as
// Explorer keeps it; the z-order helpers above call this after each move.
void keep_shell_window_last(DesktopState& state);

// Puts hwnd first (the front of a z-order list).
void prepend_window(std::vector<Hwnd>& list, Hwnd hwnd);

// No lock held.
ProcessId caller_process(DesktopState& state, ThreadId caller);

// window.shown / window.hidden for top-level windows; lock held.
void post_visibility_event_locked(DesktopState& state, const WindowRecord& window, bool visible);

// Work to run on other threads once the lock is released.
using Deferred = std::vector<std::pair<ThreadId, std::function<LResult()>>>;
void queue_win_events_locked(DesktopState& state, std::uint32_t event, Hwnd hwnd,
                             ThreadId event_thread, ProcessId event_process, Deferred& out);
void run_deferred(DesktopState& state, Deferred& deferred);

}  // namespace platform::standin
