/*
 * Turns the mouse messages of an overlay window into intents: a press on a grip puts a drag into
 * the state's slot, moves announce new regions, and a release or cancel empties the slot and
 * reports how the drag ended. The window procedure finds the state through the pointer stored at
 * WM_NCCREATE and passes screen points to the press, move and release functions. Plan and drag
 * have separate locks, and intents go out after the drag lock is let go. A press must come first,
 * since move, release and cancel do nothing on an empty slot.
 */
#include "src/region_translation/overlay_input.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "src/platform/input.h"
#include "src/platform/windowing.h"

namespace velquist_lib::region_translation {

namespace {

constexpr platform::LResult ht_client = 1;
constexpr platform::LResult ht_transparent = -1;
constexpr auto move_update_pacing = std::chrono::milliseconds(16);

// The slot reads zero until WM_NCCREATE has stored the creation parameter, so an earlier message
// gets null here and falls through to the default procedure.
RegionTranslationOverlayWindowState* state_of(platform::Hwnd window) {
  auto stored = platform::get_window_long_ptr(window, platform::gwl::userdata);
  if (!stored || *stored == 0) return nullptr;
  return reinterpret_cast<RegionTranslationOverlayWindowState*>(*stored);
}

// Subtracts in 64 bits, where two 32-bit values cannot overflow, then pins the result to the
// 32-bit range: 2000000000 minus -2000000000 gives 2147483647.
std::int32_t saturating_difference(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{a} - b, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

// Keeps the span start..start+size inside lo..lo+span. The size must not exceed the span, or the
// upper limit would fall below lo; the drag candidate cuts it beforehand. With lo 0, span 1920 and
// size 400, start 1600 and delta 50 give 1650, which is held at 1520.
std::int32_t clamp_axis(std::int32_t start, std::int32_t delta, std::int32_t lo, std::uint32_t span,
                        std::uint32_t size) {
  const std::int64_t moved = std::int64_t{start} + delta;
  if (moved < lo) return lo;
  return static_cast<std::int32_t>(std::min<std::int64_t>(moved, std::int64_t{lo} + span - size));
}

void emit(RegionTranslationOverlayWindowState& state, const std::string& session_id,
          RegionTranslationIntent intent, std::optional<PhysicalRect> region) {
  if (!state.emit) return;
  state.emit(RegionTranslationIntentPayload{session_id, RegionTranslationIntentSource::native,
                                            intent, region, std::nullopt});
}

// Where the pointer was when the message was made: a busy overlay thread
// handles a press after the hand has moved on, and the cursor's position by
// then would start the drag (or miss the grip) elsewhere.
std::optional<platform::Point> message_point(platform::Hwnd window, platform::LParam lparam) {
  auto point = platform::mouse_message_screen_point(window, lparam);
  if (!point) return std::nullopt;
  return *point;
}

}  // namespace

std::optional<std::string> hit_test_region_translation_overlay_handle(
    RegionTranslationOverlayWindowState& state, platform::Point point) {
  // The lock ends with this function, which lets a press lock the plan again right after the hit
  // test.
  auto plan = state.plan.lock();
  if (plan.poisoned()) return std::nullopt;
  for (const RegionTranslationOverlayElement& element : plan->elements) {
    if (!element.placeholder) continue;
    const PhysicalRect& grip = *element.placeholder;
    // Left and top edges belong to the grip, right and bottom do not: a grip at x 10 with width 20
    // takes 10 to 29. The sums are made in 64 bits so that a grip near the 32-bit limit does not
    // wrap.
    if (grip.x <= point.x && point.x < std::int64_t{grip.x} + grip.width && grip.y <= point.y &&
        point.y < std::int64_t{grip.y} + grip.height) {
      return element.session_id;
    }
  }
  return std::nullopt;
}

PhysicalRect region_translation_drag_candidate(const RegionTranslationOverlayDrag& drag,
                                               platform::Point cursor) {
  const std::uint32_t w = std::min(drag.start_region.width, drag.monitor_bounds.width);
  const std::uint32_t h = std::min(drag.start_region.height, drag.monitor_bounds.height);
  // The offset is measured from the press, not from the previous move. A region held at the
  // monitor's edge therefore stays there until the cursor has come back as far as it overshot, and
  // clamping errors never add up.
  const std::int32_t dx = saturating_difference(cursor.x, drag.start_cursor.x);
  const std::int32_t dy = saturating_difference(cursor.y, drag.start_cursor.y);
  return {clamp_axis(drag.start_region.x, dx, drag.monitor_bounds.x, drag.monitor_bounds.width, w),
          clamp_axis(drag.start_region.y, dy, drag.monitor_bounds.y, drag.monitor_bounds.height, h),
          w, h};
}

std::optional<PhysicalRect> resolve_region_translation_drag_region(
    const RegionTranslationOverlayDrag& drag, std::optional<platform::Point> cursor) {
  // An empty result means that the press never became a drag; the release reads it as a click.
  if (!drag.started) return std::nullopt;
  if (!cursor) return drag.current_region;
  return region_translation_drag_candidate(drag, *cursor);
}

bool cancel_region_translation_overlay_drag(RegionTranslationOverlayWindowState& state) {
  std::optional<RegionTranslationOverlayDrag> ended;
  {
    auto drag = state.drag.lock();
    if (drag.poisoned()) return false;
    // Emptying the slot under the lock makes the end of a drag happen once: a second cancel or a
    // late release finds nothing and emits nothing.
    ended = std::exchange(*drag, std::nullopt);
  }
  if (!ended) return false;
  if (ended->started)
    emit(state, ended->session_id, RegionTranslationIntent::move_commit, ended->current_region);
  return true;
}

bool press_region_translation_overlay(RegionTranslationOverlayWindowState& state,
                                      platform::Point cursor, OverlayClock::time_point now) {
  const std::optional<std::string> hit = hit_test_region_translation_overlay_handle(state, cursor);
  if (!hit) return false;
  PhysicalRect region;
  PhysicalRect bounds;
  {
    // The hit test returned a session id without its geometry, so the element is looked up again,
    // and the press is refused if it is no longer in the plan.
    auto plan = state.plan.lock();
    if (plan.poisoned()) return false;
    const auto element = std::find_if(
        plan->elements.begin(), plan->elements.end(),
        [&](const RegionTranslationOverlayElement& e) { return e.session_id == *hit; });
    if (element == plan->elements.end()) return false;
    region = element->region;
    bounds = plan->bounds;
  }
  // Overwrites a drag still in the slot. Nothing is emitted yet, because the press may still turn
  // out to be a click.
  auto drag = state.drag.lock();
  if (drag.poisoned()) return false;
  *drag = RegionTranslationOverlayDrag{*hit, now, cursor, region, bounds, region, false};
  return true;
}

bool move_region_translation_overlay(RegionTranslationOverlayWindowState& state,
                                     platform::Point cursor, OverlayClock::time_point now,
                                     RegionTranslationDragThreshold threshold) {
  std::string session_id;
  RegionTranslationIntent intent = RegionTranslationIntent::move_start;
  PhysicalRect candidate;
  {
    auto drag = state.drag.lock();
    if (drag.poisoned() || !*drag) return false;
    RegionTranslationOverlayDrag& held = **drag;
    const bool ready = !held.started || now - held.last_emitted_at >= move_update_pacing;
    // A threshold of zero or less would start a drag on a move of no distance, so at least one
    // pixel is asked for.
    const std::int32_t tx = std::max(threshold.x, 1);
    const std::int32_t ty = std::max(threshold.y, 1);
    candidate = region_translation_drag_candidate(held, cursor);
    if (!held.started) {
      // Reaching the threshold on one axis is enough. With 4 by 4, an offset of (3, 3) is still a
      // click and (4, 0) starts the drag.
      if (std::abs(std::int64_t{cursor.x} - held.start_cursor.x) < tx &&
          std::abs(std::int64_t{cursor.y} - held.start_cursor.y) < ty) {
        return true;
      }
      held.started = true;
      intent = RegionTranslationIntent::move_start;
    } else {
      // A skipped update leaves the region and time of the last announcement untouched, so the
      // next move is compared with what the renderer was told. The release computes its region
      // afresh from the cursor, so a paced-out move is not lost there.
      if (!ready || candidate == held.current_region) return true;
      intent = RegionTranslationIntent::move_update;
    }
    held.current_region = candidate;
    held.last_emitted_at = now;
    session_id = held.session_id;
  }
  emit(state, session_id, intent, candidate);
  return true;
}

bool release_region_translation_overlay(RegionTranslationOverlayWindowState& state,
                                        std::optional<platform::Point> cursor) {
  std::optional<RegionTranslationOverlayDrag> ended;
  {
    auto drag = state.drag.lock();
    if (drag.poisoned()) return false;
    ended = std::exchange(*drag, std::nullopt);
  }
  if (!ended) return false;
  const std::optional<PhysicalRect> region = resolve_region_translation_drag_region(*ended, cursor);
  if (region) {
    emit(state, ended->session_id, RegionTranslationIntent::move_commit, region);
  } else {
    emit(state, ended->session_id, RegionTranslationIntent::activate, std::nullopt);
  }
  return true;
}

platform::LResult region_translation_overlay_wnd_proc(platform::Hwnd window, std::uint32_t message,
                                                      platform::WParam wparam,
                                                      platform::LParam lparam) {
  namespace wm = platform::wm;
  if (message == wm::nccreate) {
    const auto* create = reinterpret_cast<const platform::CreateStruct*>(lparam);
    // The state pointer must be in place before later messages look for it; the default procedure
    // then lets the creation go on.
    if (create != nullptr)
      (void)platform::set_window_long_ptr(window, platform::gwl::userdata, create->create_param);
    return platform::def_window_proc(window, message, wparam, lparam);
  }
  if (message == wm::mouseactivate) return platform::ma::noactivate;
  RegionTranslationOverlayWindowState* state =
      message == wm::nchittest || message == wm::cancelmode || message == wm::capturechanged ||
              message == wm::mousemove || message == wm::lbuttondown || message == wm::lbuttonup
          ? state_of(window)
          : nullptr;
  if (state == nullptr) return platform::def_window_proc(window, message, wparam, lparam);
  switch (message) {
    case wm::nchittest:
      // WM_NCHITTEST carries screen coordinates already, unlike the button and move messages,
      // whose client coordinates message_point converts.
      return hit_test_region_translation_overlay_handle(*state,
                                                        platform::mouse_message_point(lparam))
                 ? ht_client
                 : ht_transparent;
    case wm::cancelmode:
      // The slot is emptied before the capture is released, so the WM_CAPTURECHANGED this causes
      // does not commit a second time.
      if (cancel_region_translation_overlay_drag(*state)) {
        (void)platform::release_capture();
        return 0;
      }
      break;
    case wm::capturechanged:
      if (cancel_region_translation_overlay_drag(*state)) return 0;
      break;
    case wm::lbuttondown: {
      const auto cursor = message_point(window, lparam);
      if (cursor && press_region_translation_overlay(*state, *cursor, OverlayClock::now())) {
        // With the capture held, moves and the release keep coming here after the cursor has left
        // the grip.
        platform::set_capture(window);
        return 0;
      }
      break;
    }
    case wm::mousemove: {
      const auto cursor = message_point(window, lparam);
      if (cursor && move_region_translation_overlay(*state, *cursor, OverlayClock::now(),
                                                    system_drag_threshold())) {
        return 0;
      }
      break;
    }
    case wm::lbuttonup:
      // The drag leaves its slot before the capture goes, so the
      // WM_CAPTURECHANGED that follows finds nothing to commit again.
      if (release_region_translation_overlay(*state, message_point(window, lparam)))
        (void)platform::release_capture();
      return 0;
    default:
      break;
  }
  return platform::def_window_proc(window, message, wparam, lparam);
}

}  // namespace velquist_lib::region_translation
