// The overlay windows' procedure: the drag that selects a rectangle across
// monitors, Enter or a double click for the whole monitor, Esc, the right
// button, the close box and WM_CLOSE to cancel.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "src/native_screenshot_overlay/overlay_geometry.h"
#include "src/native_screenshot_overlay/overlay_log.h"
#include "src/native_screenshot_overlay/overlay_window.h"
#include "src/platform/input.h"

namespace velquist_lib::native_screenshot_overlay {

namespace rl = runtime_logging;
namespace wm = platform::wm;
using platform::Hwnd;
using platform::LResult;
using platform::Point;

namespace {

// The pointer must move more than this on one axis: 3 pixels are still a click, 4 start a
// selection.
constexpr std::int32_t drag_threshold_px = 3;
// Applies to each side on its own, so 4 by 4 is accepted while 3 by 200 is discarded.
constexpr std::uint32_t minimum_selection_px = 4;

bool left_button_down() {
  // The sign bit says the button is down now, which can differ from its state when the message
  // being handled was queued.
  return platform::get_async_key_state(platform::vk::lbutton) < 0;
}

NativeOverlayWindow* overlay_of(Hwnd window) {
  // The pointer is stored while WM_NCCREATE is handled and cleared in WM_NCDESTROY; outside that
  // span, or when the read fails, the result is null.
  auto stored = platform::get_window_long_ptr(window, platform::gwl::userdata);
  return stored ? reinterpret_cast<NativeOverlayWindow*>(*stored) : nullptr;
}

void cancel(NativeOverlayState& state) {
  finish_native_overlay(state, NativeOverlayCancel{overlay_input_elapsed_ms(state)});
}

void fail(NativeOverlayState& state, std::string message) {
  finish_native_overlay(state,
                        NativeOverlayFailed{std::move(message), overlay_input_elapsed_ms(state)});
}

void invalidate_all_overlay_windows(NativeOverlayState& state) {
  std::vector<Hwnd> windows;
  {
    auto fields = state.fields.lock();
    if (fields.poisoned()) {
      // A poisoned guard still holds the mutex, so it is released before the line is logged.
      fields.unique_lock().unlock();
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.invalidate lock failed: {}",
                          core::poisoned_lock_text);
      return;
    }
    // Copied so that the window calls below run without the lock.
    windows = fields->windows;
  }
  // Invalidating only marks the area, and WM_PAINT waits until the queue has nothing more
  // pressing. The posted message makes the window procedure call update_window, so painting keeps
  // up with a stream of mouse moves.
  for (Hwnd window : windows) {
    (void)platform::invalidate_rect(window, std::nullopt, false);
    (void)platform::post_message(window, overlay_repaint_message, 0, 0);
  }
}

void invalidate_overlay_selection_change(NativeOverlayState& state, const PhysicalRect& previous,
                                         const PhysicalRect& next) {
  // The previous rectangle is repainted as well as the next, otherwise its remains would stay on
  // screen where the selection shrank or moved.
  const std::optional<platform::Rect> grown[] = {grown_for_repaint(previous),
                                                 grown_for_repaint(next)};
  std::vector<std::pair<Hwnd, CapturedMonitor>> pairs;
  {
    auto fields = state.fields.lock();
    if (fields.poisoned()) {
      fields.unique_lock().unlock();
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.invalidate lock failed: {}",
                          core::poisoned_lock_text);
      return;
    }
    // Windows and monitors are matched by position in their lists; entries without a partner are
    // left out.
    for (std::size_t i = 0; i < fields->windows.size() && i < fields->monitors.size(); ++i)
      pairs.emplace_back(fields->windows[i], fields->monitors[i]);
  }
  for (const auto& [window, monitor] : pairs) {
    if (monitor.width == 0 || monitor.height == 0) continue;
    bool any = false;
    for (const auto& rect : grown) {
      if (!rect) continue;
      const PhysicalRect physical{rect->left, rect->top, static_cast<std::uint32_t>(rect->width()),
                                  static_cast<std::uint32_t>(rect->height())};
      auto part = intersect_physical(physical, monitor);
      if (!part) continue;
      // The overlap is in desktop coordinates while invalidation takes the window's own: on a
      // monitor at x 1920, a part at x 2000 starts at 80.
      const std::int32_t left = part->x - monitor.x;
      const std::int32_t top = part->y - monitor.y;
      (void)platform::invalidate_rect(
          window,
          platform::Rect{left, top, left + static_cast<std::int32_t>(part->width),
                         top + static_cast<std::int32_t>(part->height)},
          false);
      any = true;
    }
    // One repaint message serves both rectangles, and windows that neither touches get none.
    if (any) (void)platform::post_message(window, overlay_repaint_message, 0, 0);
  }
}

// Decides whether a mouse message may act. While button_gate is set, presses and double clicks are
// dropped; a move seen with the button up clears the gate and passes, whereas a release clears it
// but is itself swallowed, so it cannot end a drag. A poisoned lock refuses the message.
bool admit_overlay_mouse_message(NativeOverlayState& state, std::uint32_t message) {
  auto fields = state.fields.lock();
  if (fields.poisoned()) return false;
  switch (message) {
    case wm::mousemove:
      if (!fields->button_gate) return true;
      if (left_button_down()) return false;
      fields->button_gate = false;
      return true;
    case wm::lbuttonup:
      // A release that arrives while the button is down again is stale and must not finish the
      // current press.
      if (left_button_down()) return false;
      if (fields->button_gate) {
        fields->button_gate = false;
        return false;
      }
      return true;
    default:
      return !fields->button_gate;
  }
}

// Submits the monitor last made active by a move or a press. When no monitor has that index,
// nothing is submitted and the overlay stays open. The rectangle is copied out so that finishing
// happens after the lock is released.
void submit_full_screen_selection(NativeOverlayState& state) {
  std::optional<PhysicalRect> whole;
  {
    auto fields = state.fields.lock();
    if (fields.poisoned()) {
      fields.unique_lock().unlock();
      return fail(state, fmt::format("state lock failed on full-screen submit: {}",
                                     core::poisoned_lock_text));
    }
    for (const auto& monitor : fields->monitors)
      if (monitor.index == fields->active_monitor) {
        whole = PhysicalRect{monitor.x, monitor.y, monitor.width, monitor.height};
        break;
      }
  }
  if (whole)
    finish_native_overlay(state, NativeOverlaySubmit{*whole, overlay_input_elapsed_ms(state)});
}

// Each handler reads where the pointer was when its message was made: a busy
// thread handles a press after the pointer has moved on, so the cursor's
// position at that time would start the drag elsewhere.
void handle_overlay_mouse_down(Hwnd window, NativeOverlayWindow& overlay, platform::LParam lparam) {
  NativeOverlayState& state = *overlay.state;
  auto cursor = platform::mouse_message_screen_point(window, lparam);
  if (!cursor) return fail(state, "ClientToScreen failed on mouse down");
  const platform::Rect box = close_box_rect(overlay.monitor.scale_factor, overlay.monitor.width);
  // The box is in window coordinates, so the screen point is shifted by the monitor's origin
  // first.
  const Point local{cursor->x - overlay.monitor.x, cursor->y - overlay.monitor.y};
  // Tested before any state changes, so a press on the close box never begins a drag.
  if (box.contains(local)) return cancel(state);
  {
    auto fields = state.fields.lock();
    if (fields.poisoned()) {
      fields.unique_lock().unlock();
      return fail(state,
                  fmt::format("state lock failed on mouse down: {}", core::poisoned_lock_text));
    }
    fields->active_monitor = overlay.monitor.index;
    fields->dragging = true;
    fields->drag_moved = false;
    // Kept in screen coordinates, like the points of later moves, so the drag can run across
    // monitors.
    fields->anchor = *cursor;
  }
  (void)platform::set_capture(window);
  // Every window is repainted because the press may have changed the active monitor.
  invalidate_all_overlay_windows(state);
}

// Without a drag, a move only switches the active monitor; during one, it updates the selection.
// The capture taken on the press keeps moves coming to the same window even when the pointer is
// over another monitor.
void handle_overlay_mouse_move(Hwnd window, NativeOverlayWindow& overlay, platform::LParam lparam) {
  NativeOverlayState& state = *overlay.state;
  auto cursor = platform::mouse_message_screen_point(window, lparam);
  // A lost move does no harm to the drag, as the next one is measured from the anchor again; a
  // failed press or release ends the overlay instead.
  if (!cursor) return;
  std::optional<PhysicalRect> previous;
  PhysicalRect next;
  {
    auto fields = state.fields.lock();
    if (fields.poisoned()) {
      fields.unique_lock().unlock();
      log_screenshot_line(rl::SemanticLogKind::degraded, overlay_target,
                          "[ocr-timing] native_overlay.mouse_move lock failed: {}",
                          core::poisoned_lock_text);
      return;
    }
    if (!fields->dragging) {
      if (fields->active_monitor == overlay.monitor.index) return;
      fields->active_monitor = overlay.monitor.index;
      // Released early because invalidate_all_overlay_windows takes the same lock.
      fields.unique_lock().unlock();
      return invalidate_all_overlay_windows(state);
    }
    if (!fields->anchor) return;
    const Point anchor = *fields->anchor;
    const bool past =
        std::abs(static_cast<std::int64_t>(cursor->x) - anchor.x) > drag_threshold_px ||
        std::abs(static_cast<std::int64_t>(cursor->y) - anchor.y) > drag_threshold_px;
    // The threshold counts only until the first real movement. From an anchor at x 100, 103
    // changes nothing and 104 starts the selection; after that, going back to 102 still updates
    // it.
    if (!past && !fields->drag_moved) return;
    previous = fields->selection;
    next = selection_between(anchor, *cursor);
    fields->selection = next;
    fields->drag_moved = true;
  }
  // The first selection of a drag has no predecessor, so the windows are repainted whole; later
  // changes touch only the old and new areas.
  if (previous)
    invalidate_overlay_selection_change(state, *previous, next);
  else
    invalidate_all_overlay_windows(state);
}

void handle_overlay_mouse_up(Hwnd window, NativeOverlayWindow& overlay, platform::LParam lparam) {
  NativeOverlayState& state = *overlay.state;
  if (left_button_down()) return;
  auto cursor = platform::mouse_message_screen_point(window, lparam);
  if (!cursor) return fail(state, "ClientToScreen failed on mouse up");
  (void)platform::release_capture();
  std::optional<PhysicalRect> submitted;
  bool discarded = false;
  {
    auto fields = state.fields.lock();
    if (fields.poisoned()) {
      fields.unique_lock().unlock();
      return fail(state,
                  fmt::format("state lock failed on mouse up: {}", core::poisoned_lock_text));
    }
    // A release without a press recorded here is ignored, such as the one that follows a double
    // click.
    if (!fields->dragging) return;
    fields->dragging = false;
    if (fields->drag_moved && fields->anchor) {
      // Measured to the release point, which may lie beyond the last move that was handled.
      const PhysicalRect rect = selection_between(*fields->anchor, *cursor);
      fields->anchor.reset();
      fields->drag_moved = false;
      if (rect.width < minimum_selection_px || rect.height < minimum_selection_px) {
        fields->selection.reset();
        discarded = true;
      } else {
        submitted = rect;
      }
    } else {
      // A plain click leaves the overlay open, so a second click can still arrive as a double
      // click.
      fields->anchor.reset();
      fields->drag_moved = false;
    }
  }
  if (discarded) return invalidate_all_overlay_windows(state);
  // Reached after the lock's scope has closed, with the rectangle copied out.
  if (submitted)
    finish_native_overlay(state, NativeOverlaySubmit{*submitted, overlay_input_elapsed_ms(state)});
}

}  // namespace

LResult native_screenshot_overlay_wnd_proc(Hwnd window, std::uint32_t message,
                                           platform::WParam wparam, platform::LParam lparam) {
  // Handled before the overlay lookup, as it needs only the window; update_window sends WM_PAINT
  // straight to this procedure when an area is invalid.
  if (message == overlay_repaint_message) {
    (void)platform::update_window(window);
    return 0;
  }
  // The creation parameter carries the NativeOverlayWindow pointer that overlay_of reads back, so
  // it must be stored before other messages need it. Returning 1 lets creation continue.
  if (message == wm::nccreate) {
    const auto* create = reinterpret_cast<const platform::CreateStruct*>(lparam);
    if (create != nullptr)
      (void)platform::set_window_long_ptr(window, platform::gwl::userdata, create->create_param);
    return 1;
  }
  NativeOverlayWindow* overlay = overlay_of(window);
  // Messages outside the pointer's lifetime get the default handling, since there is no state to
  // act on.
  if (overlay == nullptr) return platform::def_window_proc(window, message, wparam, lparam);
  NativeOverlayState& state = *overlay->state;
  switch (message) {
    case wm::paint:
      return paint_native_screenshot_overlay(window, *overlay);
    case wm::erasebkgnd:
      // Reports the background as erased, so the system does not fill it before the paint.
      return 1;
    case wm::close:
    case wm::rbuttondown:
      // WM_CLOSE does not go on to the default procedure, which would destroy the window; closing
      // becomes a cancel result like the right button.
      cancel(state);
      return 0;
    case wm::keydown:
      if (wparam == platform::vk::return_) {
        submit_full_screen_selection(state);
        return 0;
      }
      if (wparam == platform::vk::escape) {
        cancel(state);
        return 0;
      }
      return platform::def_window_proc(window, message, wparam, lparam);
    case wm::mousemove:
      if (admit_overlay_mouse_message(state, message))
        handle_overlay_mouse_move(window, *overlay, lparam);
      return 0;
    case wm::lbuttondown:
      if (admit_overlay_mouse_message(state, message))
        handle_overlay_mouse_down(window, *overlay, lparam);
      return 0;
    case wm::lbuttonup:
      if (admit_overlay_mouse_message(state, message))
        handle_overlay_mouse_up(window, *overlay, lparam);
      return 0;
    case wm::lbuttondblclk:
      if (admit_overlay_mouse_message(state, message)) submit_full_screen_selection(state);
      return 0;
    case wm::ncdestroy:
      (void)platform::set_window_long_ptr(window, platform::gwl::userdata, 0);
      // The pointer is already cleared here, so a message arriving later takes the null path
      // above.
      return platform::def_window_proc(window, message, wparam, lparam);
    default:
      return platform::def_window_proc(window, message, wparam, lparam);
  }
}

}  // namespace velquist_lib::native_screenshot_overlay
