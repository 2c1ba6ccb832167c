#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/core/poison_mutex.h"
#include "src/platform/desktop_types.h"
#include "src/region_translation/overlay_window_plans.h"
#include "src/region_translation/translation_intents.h"

// The overlay windows' procedure. The visual window only refuses activation;
// the input window, whose region is cut to the grips of its plan, turns a
// click on a grip into "activate" and a drag into moveStart, moveUpdate (at
// most every 16 ms, only on a change) and moveCommit, the region kept on its
// monitor. The overlay moves nothing itself: the renderer decides.
namespace velquist_lib::region_translation {

using OverlayClock = std::chrono::steady_clock;

struct RegionTranslationOverlayDrag {
  std::string session_id;
  OverlayClock::time_point last_emitted_at;
  platform::Point start_cursor;
  PhysicalRect start_region;
  PhysicalRect monitor_bounds;
  PhysicalRect current_region;
  bool started = false;
};

// Sends an intent to the renderer; callable from the overlay thread.
using OverlayIntentEmitter = std::function<void(const RegionTranslationIntentPayload&)>;

// Shared with the input window by address (its creation parameter, kept in
// GWLP_USERDATA). Only the overlay thread touches it, so both locks are
// uncontended; they keep the plan whole for the procedure.
struct RegionTranslationOverlayWindowState {
  OverlayIntentEmitter emit;
  core::PoisonMutex<RegionTranslationOverlayWindowPlan> plan;
  core::PoisonMutex<std::optional<RegionTranslationOverlayDrag>> drag;
};

inline constexpr std::string_view region_translation_overlay_class =
    "Velquist.RegionTranslationOverlay";

platform::LResult region_translation_overlay_wnd_proc(platform::Hwnd window, std::uint32_t message,
                                                      platform::WParam wparam,
                                                      platform::LParam lparam);

// The first element whose grip holds the point.
std::optional<std::string> hit_test_region_translation_overlay_handle(
    RegionTranslationOverlayWindowState& state, platform::Point point);

// The region a drag announces for a cursor position: moved with the cursor,
// its size kept (cut to the monitor's), never leaving the monitor.
PhysicalRect region_translation_drag_candidate(const RegionTranslationOverlayDrag& drag,
                                               platform::Point cursor);

// None before the drag started; the last announced region without a cursor.
std::optional<PhysicalRect> resolve_region_translation_drag_region(
    const RegionTranslationOverlayDrag& drag, std::optional<platform::Point> cursor);

// Ends the drag (a started one commits its last region); whether there was one.
bool cancel_region_translation_overlay_drag(RegionTranslationOverlayWindowState& state);

// The press, move and release of the input window, with the cursor and the
// clock given: what the procedure calls and the tests drive.
bool press_region_translation_overlay(RegionTranslationOverlayWindowState& state,
                                      platform::Point cursor, OverlayClock::time_point now);
bool move_region_translation_overlay(RegionTranslationOverlayWindowState& state,
                                     platform::Point cursor, OverlayClock::time_point now,
                                     RegionTranslationDragThreshold threshold);
bool release_region_translation_overlay(RegionTranslationOverlayWindowState& state,
                                        std::optional<platform::Point> cursor);

}  // namespace velquist_lib::region_translation
