// The windowing port's messages and the calling thread's queue, on the model.
#include <algorithm>
#include <utility>

#include "src/platform/input.h"
#include "src/platform/standin/desktop/window_internals.h"
#include "src/platform/standin/keyboard_layout.h"
#include "src/platform/standin/window_broker.h"
#include "src/platform/windowing.h"

namespace platform {

using standin::current_thread_of;
using standin::DesktopState;
using standin::fault_of;
using standin::is_foreign_window;
using standin::model;
using standin::post_to_thread_in;
using standin::send_to_foreign_window;
using standin::ThreadRecord;
using standin::TimerRecord;
using standin::win32_fail;
using standin::WindowRecord;

namespace {

constexpr std::uint32_t user_timer_minimum_ms = 10;

// A null filter accepts messages for any window, and a range of 0 to 0 accepts any message;
// otherwise both ends of the range are included.
bool matches(const Message& message, Hwnd filter, std::uint32_t filter_min,
             std::uint32_t filter_max) {
  if (filter && message.hwnd != filter) return false;
  if (filter_min == 0 && filter_max == 0) return true;
  return message.message >= filter_min && message.message <= filter_max;
}

// The same range rule as in matches, for timer and paint messages, which are made on demand and so
// have no queued Message to test.
bool range_allows(std::uint32_t message, std::uint32_t filter_min, std::uint32_t filter_max) {
  return (filter_min == 0 && filter_max == 0) || (message >= filter_min && message <= filter_max);
}

// The next message for the thread, lock held: posted first, then a due timer, then paint.
std::optional<Message> next_message_locked(DesktopState& state, ThreadRecord& thread, Hwnd filter,
                                           std::uint32_t filter_min, std::uint32_t filter_max,
                                           bool remove) {
  // Takes the oldest match; messages the filter passes over stay queued in their order.
  auto it = std::find_if(thread.posted.begin(), thread.posted.end(), [&](const Message& message) {
    return matches(message, filter, filter_min, filter_max);
  });
  if (it != thread.posted.end()) {
    Message message = *it;
    if (remove) thread.posted.erase(it);
    return message;
  }
  // Quit is a stored code, not a queue entry, so it comes out only when no posted message matches.
  // The filter is not applied to it, and a look without remove leaves it set for the next call.
  if (thread.quit_code) {
    Message quit{null_hwnd,           wm::quit,    static_cast<WParam>(*thread.quit_code), 0,
                 state.tick_locked(), state.cursor};
    if (remove) thread.quit_code.reset();
    return quit;
  }
  const auto now = state.clock.monotonic();
  if (range_allows(wm::timer, filter_min, filter_max)) {
    for (auto& [value, window] : state.windows) {
      if (window.thread_id != thread.thread_id || (filter && window.hwnd != filter)) continue;
      for (auto& [id, timer] : window.timers) {
        if (timer.due > now) continue;
        // Counts the next period from now, not from the missed due time, so a late timer fires
        // once instead of catching up. With a 10 ms period due at 100 and seen at 135, the next is
        // due at 145. Without remove the timer simply stays due.
        if (remove) timer.due = now + std::chrono::milliseconds(timer.period_ms);
        return Message{window.hwnd, wm::timer, id, 0, state.tick_locked(), state.cursor};
      }
    }
  }
  if (range_allows(wm::paint, filter_min, filter_max)) {
    for (auto& [value, window] : state.windows) {
      if (window.thread_id != thread.thread_id || (filter && window.hwnd != filter)) continue;
      // Nothing is taken here even with remove set: the window goes on yielding wm::paint until
      // its dirty area is cleared, as begin_paint does.
      if (window.dirty)
        return Message{window.hwnd, wm::paint, 0, 0, state.tick_locked(), state.cursor};
    }
  }
  return std::nullopt;
}

// The earliest due time among the thread's windows. Empty means no timer is set, which lets
// take_message sleep until it is notified instead of polling.
std::optional<std::chrono::steady_clock::time_point> next_timer_due_locked(DesktopState& state,
                                                                           ThreadId thread) {
  std::optional<std::chrono::steady_clock::time_point> due;
  for (const auto& [value, window] : state.windows) {
    if (window.thread_id != thread) continue;
    for (const auto& [id, timer] : window.timers) {
      if (!due || timer.due < *due) due = timer.due;
    }
  }
  return due;
}

// Serves sent calls and waits while the thread is hung; lock held on entry and exit.
void serve_sent(DesktopState& state, std::unique_lock<std::mutex>& lock, ThreadId self) {
  // Waiting releases the lock, and run_one_sent is handed it too, so the thread record is looked
  // up afresh in each round rather than kept.
  for (;;) {
    ThreadRecord* thread = state.find_thread_locked(self);
    if (thread == nullptr) return;
    // A hung thread neither runs sent calls nor gets on to its own queue; it stays here until a
    // change notification finds the flag cleared.
    if (thread->hung) {
      thread->idle = false;
      state.changed.wait(lock);
      continue;
    }
    if (!state.run_one_sent(lock, self)) return;
  }
}

void keep_key_state(ThreadRecord& thread, const Message& message) {
  if (message.message < wm::keydown || message.message > wm::syskeyup) return;
  const auto key = static_cast<std::size_t>(message.wparam & 0xFF);
  const bool down = message.message == wm::keydown || message.message == wm::syskeydown;
  if (down) {
    // The low bit is the toggle and flips only when the key was up, so auto-repeat leaves it
    // alone. From 0x00 a press gives 0x81, a repeat keeps 0x81, the release gives 0x01, and the
    // next press gives 0x80.
    if ((thread.key_state[key] & 0x80) == 0) thread.key_state[key] ^= 0x01;
    thread.key_state[key] |= 0x80;
  } else {
    thread.key_state[key] &= static_cast<std::uint8_t>(~0x80);
  }
}

}  // namespace

namespace standin {

// Queues the message and wakes the target in both ways it may be waiting: the condition for a
// thread blocked in take_message, the waker for one that sleeps elsewhere, such as in MessageLoop.
// Fails when the thread is unknown or no longer alive.
Win32Result<void> post_to_thread_in(DesktopState& state, ThreadId thread_id,
                                    const Message& message) {
  std::vector<std::function<void()>> wakers;
  {
    std::lock_guard lock(state.mutex);
    ThreadRecord* thread = state.find_thread_locked(thread_id);
    if (thread == nullptr || !thread->alive) return win32_fail(error_code::invalid_thread_id);
    thread->posted.push_back(message);
    state.wake_locked(*thread, wakers);
    state.changed.notify_all();
  }
  // Wakers run after the lock is released because they are callbacks that take locks of their own,
  // and one that came back into the model would block on state.mutex.
  for (auto& waker : wakers) waker();
  return {};
}

}  // namespace standin

// The same name gets the same number each time: emplace leaves an existing entry alone, and the
// counter moves on only when a name is new. Zero means failure, which includes an empty name.
std::uint32_t register_window_message(const std::string& name) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "RegisterWindowMessageW")) return 0;
  if (name.empty()) return 0;
  std::lock_guard lock(state.mutex);
  auto [it, inserted] = state.registered_messages.emplace(name, state.next_registered_message);
  if (inserted) ++state.next_registered_message;
  return it->second;
}

// Waits without a time limit. A failed send answers 0, which the caller cannot tell from a window
// procedure that answered 0; send_message_timeout keeps the two apart.
LResult send_message(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SendMessageW")) return 0;
  if (is_foreign_window(hwnd)) {
    auto foreign = send_to_foreign_window(hwnd, message, wparam, lparam, 0, std::nullopt);
    return foreign ? *foreign : 0;
  }
  auto answer = state.send(hwnd, message, wparam, lparam, std::nullopt, 0);
  return answer ? *answer : 0;
}

Win32Result<LResult> send_message_timeout(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                          LParam lparam, std::uint32_t flags,
                                          std::uint32_t timeout_ms) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SendMessageTimeoutW")) return win32_fail(fault->code);
  if (is_foreign_window(hwnd))
    return send_to_foreign_window(hwnd, message, wparam, lparam, flags, timeout_ms);
  std::optional<std::uint32_t> limit = timeout_ms;
  // Whether the window is hung is decided once, before the send. If it is not, the limit is
  // dropped and the call waits as long as send_message would.
  if ((flags & smto::notimeoutifnothung) != 0 && !is_hung_app_window(hwnd)) limit.reset();
  return state.send(hwnd, message, wparam, lparam, limit, flags);
}

// Success says only that the window existed; what its procedure answers is not reported.
Win32Result<void> send_notify_message(Hwnd hwnd, std::uint32_t message, WParam wparam,
                                      LParam lparam) {
  DesktopState& state = model();
  if (!is_window(hwnd)) return win32_fail(error_code::invalid_window_handle);
  state.notify_window(hwnd, message, wparam, lparam);
  return {};
}

Win32Result<void> post_message(Hwnd hwnd, std::uint32_t message, WParam wparam, LParam lparam) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "PostMessageW")) return win32_fail(fault->code);
  ThreadId target = 0;
  // Time and cursor are filled in below under the lock, so they show the moment of posting, not
  // the moment the message is taken.
  Message queued{hwnd, message, wparam, lparam, 0, {}};
  {
    std::lock_guard lock(state.mutex);
    queued.time_ms = state.tick_locked();
    queued.pt = state.cursor;
    if (!hwnd) {
      target = 0;
    } else {
      WindowRecord* window = state.find_window_locked(hwnd);
      if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
      target = window->thread_id;
    }
  }
  // Zero marks a post without a window, which goes to the calling thread's own queue. The block
  // above has released the mutex by now, as post_to_thread_in locks it again.
  if (target == 0) target = current_thread_of(state);
  return post_to_thread_in(state, target, queued);
}

// The message carries no window, so dispatch_message drops it; the receiving loop has to look at
// it itself.
Win32Result<void> post_thread_message(ThreadId thread_id, std::uint32_t message, WParam wparam,
                                      LParam lparam) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "PostThreadMessageW")) return win32_fail(fault->code);
  Message queued{null_hwnd, message, wparam, lparam, 0, {}};
  {
    std::lock_guard lock(state.mutex);
    queued.time_ms = state.tick_locked();
    queued.pt = state.cursor;
  }
  return post_to_thread_in(state, thread_id, queued);
}

// Only stores the code, so messages already posted are still delivered before the quit. A second
// call before the quit is taken replaces the code.
void post_quit_message(std::int32_t exit_code) {
  DesktopState& state = model();
  const ThreadId self = current_thread_of(state);
  std::lock_guard lock(state.mutex);
  if (ThreadRecord* thread = state.find_thread_locked(self)) thread->quit_code = exit_code;
  state.changed.notify_all();
}

namespace {

// The common core of get_message, peek_message and wait_message. Each round serves sent calls,
// then looks for a message, then gives up or sleeps. False means that the thread is gone, that
// nothing was ready and wait is off, or that the deadline passed.
bool take_message(DesktopState& state, Message& out, Hwnd filter, std::uint32_t filter_min,
                  std::uint32_t filter_max, bool remove, bool wait,
                  std::optional<std::chrono::steady_clock::time_point> deadline) {
  const ThreadId self = current_thread_of(state);
  std::unique_lock lock(state.mutex);
  for (;;) {
    serve_sent(state, lock, self);
    // Looked up only after serve_sent, which may have let go of the lock, so the thread can have
    // ended in the meantime.
    ThreadRecord* thread = state.find_thread_locked(self);
    if (thread == nullptr || !thread->alive) return false;
    if (auto message =
            next_message_locked(state, *thread, filter, filter_min, filter_max, remove)) {
      thread->idle = false;
      // A message that is only looked at must not count, or peeking at a key and then taking it
      // would record the press twice.
      if (remove) keep_key_state(*thread, *message);
      out = *message;
      return true;
    }
    if (!wait) return false;
    // Tested after the search, so a deadline that has already passed still finds a message that is
    // ready.
    if (deadline && state.clock.monotonic() >= *deadline) return false;
    // Only going idle is news: every pumping thread waits on this one
    // condition, so telling again on each wake would wake them all in turn forever.
    if (!thread->idle) {
      thread->idle = true;
      state.changed.notify_all();
    }
    // Woken by a queued message or a sent call; model time decides timers.
    const auto timer_due = next_timer_due_locked(state, self);
    if (timer_due || deadline) {
      // The deadline and the timers follow the model's clock, which the condition variable cannot
      // wait on, so they are checked again every 5 ms of real time.
      state.changed.wait_for(lock, std::chrono::milliseconds(5));
    } else {
      state.changed.wait(lock);
    }
  }
}

}  // namespace

// Answers 0 for quit, 1 for any other message and -1 on failure. A caller's loop must test for -1
// by itself, since it is not zero.
std::int32_t get_message(Message& message, Hwnd filter, std::uint32_t filter_min,
                         std::uint32_t filter_max) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetMessageW")) return -1;
  if (!take_message(state, message, filter, filter_min, filter_max, true, true, std::nullopt))
    return -1;
  return message.message == wm::quit ? 0 : 1;
}

// Does not wait for a message, but still serves sent calls first and, through serve_sent, blocks
// while the thread is hung.
bool peek_message(Message& message, Hwnd filter, std::uint32_t filter_min, std::uint32_t filter_max,
                  std::uint32_t remove_flags) {
  DesktopState& state = model();
  return take_message(state, message, filter, filter_min, filter_max,
                      (remove_flags & pm::remove) != 0, false, std::nullopt);
}

// Answers whether something is ready, and takes nothing: a pending quit, a due timer or a dirty
// window counts as much as a posted message.
bool wait_message(std::uint32_t timeout_ms) {
  DesktopState& state = model();
  Message ignored;
  const auto deadline = state.clock.monotonic() + std::chrono::milliseconds(timeout_ms);
  return take_message(state, ignored, null_hwnd, 0, 0, false, true, deadline);
}

// Posts the character a key press stands for as wm::char_ to the same window, and answers whether
// it did. The character goes to the back of the queue, behind keys already waiting there.
bool translate_message(const Message& message) {
  if (message.message != wm::keydown) return false;
  const auto key = static_cast<std::uint32_t>(message.wparam & 0xFFFF);
  if (key == vk::packet) {
    // A packet key carries its UTF-16 unit in the upper part of wparam, so layout and modifiers
    // play no part.
    const auto unit = static_cast<std::uint32_t>(message.wparam >> standin::packet_unit_shift);
    return post_message(message.hwnd, wm::char_, unit & 0xFFFF, message.lparam).has_value();
  }
  // The high bit says the key is down; for Caps Lock the low bit, the toggle, is what counts.
  const bool shift = (get_key_state(vk::shift) & 0x8000) != 0;
  const bool control = (get_key_state(vk::control) & 0x8000) != 0;
  const bool caps_lock = (get_key_state(vk::capital) & 0x0001) != 0;
  std::uint32_t character = 0;
  if (key >= vk::key_a && key <= vk::key_a + 25 && control) {
    // Control with a letter gives the control characters 1 to 26: for C that is 0x43 - 0x41 + 1 =
    // 3.
    character = key - vk::key_a + 1;
  } else if (key == vk::space || key == vk::return_ || key == vk::back || key == vk::tab ||
             key == vk::escape) {
    // These keys have codes equal to their characters, such as 0x08 for Backspace. They are tested
    // before the layout branch so that they also work with Control held.
    character = key == vk::return_ ? 0x0D : key;
  } else if (!control) {
    character = standin::layout_character(key, shift, caps_lock).value_or(0);
  }
  if (character == 0) return false;
  return post_message(message.hwnd, wm::char_, character, message.lparam).has_value();
}

LResult dispatch_message(const Message& message) {
  if (!message.hwnd) return 0;
  return model().call_procedure(message.hwnd, message.message, message.wparam, message.lparam);
}

// Setting an id the window already uses replaces that timer and starts its period again. Periods
// below the minimum are raised, so 1 becomes 10 ms.
Win32Result<std::uintptr_t> set_timer(Hwnd hwnd, std::uintptr_t id, std::uint32_t period_ms) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "SetTimer")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  const std::uint32_t period = std::max(period_ms, user_timer_minimum_ms);
  window->timers[id] =
      TimerRecord{period, state.clock.monotonic() + std::chrono::milliseconds(period)};
  // A thread asleep in take_message with no timer waits without limit; it has to be woken to see
  // that it now has one.
  state.changed.notify_all();
  return id;
}

// Timer messages are made when asked for, so none is left in the queue once the entry is erased.
// An id the window does not have is an error.
Win32Result<void> kill_timer(Hwnd hwnd, std::uintptr_t id) {
  DesktopState& state = model();
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  if (window->timers.erase(id) == 0) return win32_fail(error_code::invalid_parameter);
  return {};
}

Win32Result<void> invalidate_rect(Hwnd hwnd, const std::optional<Rect>& rect, bool erase) {
  (void)erase;
  DesktopState& state = model();
  std::vector<std::function<void()>> wakers;
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    const Rect client = state.client_screen_rect_locked(*window);
    // The dirty area is kept in client coordinates, so the screen rectangle is used only for its
    // size.
    const Rect whole{0, 0, client.width(), client.height()};
    const Rect dirty = rect ? intersect_rects(*rect, whole) : whole;
    // Areas add up until they are painted: 0,0 to 10,10 and then 20,20 to 30,30 leave the one
    // rectangle 0,0 to 30,30.
    window->dirty = window->dirty ? union_rects(*window->dirty, dirty) : dirty;
    if (ThreadRecord* thread = state.find_thread_locked(window->thread_id))
      state.wake_locked(*thread, wakers);
    state.changed.notify_all();
  }
  for (auto& waker : wakers) waker();
  return {};
}

// Sends wm::paint straight to the window instead of leaving it to the queue, and does nothing when
// no area is dirty. The lock is released before the send, since a procedure that calls begin_paint
// takes it again.
Win32Result<void> update_window(Hwnd hwnd) {
  DesktopState& state = model();
  {
    std::lock_guard lock(state.mutex);
    WindowRecord* window = state.find_window_locked(hwnd);
    if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
    if (!window->dirty) return {};
  }
  (void)state.send(hwnd, wm::paint, 0, 0, std::nullopt, 0);
  return {};
}

// Hands out the dirty area and clears it, which is what stops wm::paint from coming again. A
// window with nothing dirty gets an empty rectangle.
Win32Result<Rect> begin_paint(Hwnd hwnd) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "BeginPaint")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  WindowRecord* window = state.find_window_locked(hwnd);
  if (window == nullptr) return win32_fail(error_code::invalid_window_handle);
  const Rect painted = window->dirty.value_or(Rect{});
  window->dirty.reset();
  return painted;
}

// Nothing is left to do, because begin_paint has already cleared the dirty area.
void end_paint(Hwnd) {}

}  // namespace platform
