#pragma once

#include <map>
#include <memory>
#include <string>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/region_translation/background_patch.h"
#include "src/region_translation/overlay_control.h"
#include "src/region_translation/overlay_input.h"
#include "src/region_translation/overlay_rendering.h"

// The overlay thread and its windows: for every monitor that shows
// something, a pair of topmost, never activated layered windows excluded
// from capture (so the next frame reads the original): the click-through
// visual window with the translations and borders, and the input window
// whose region is cut to the grips. Snapshots are applied in place while a
// monitor's bounds stay; a failed update leaves no window at all.
namespace velquist_lib::region_translation {

struct RegionTranslationOverlayWindowEntry {
  std::unique_ptr<RegionTranslationOverlayWindowState> state;
  RegionTranslationOverlayRenderSurface surface;
  platform::Hwnd input_window{};
  platform::Hwnd visual_window{};
};

using RegionTranslationOverlayWindowMap =
    std::map<std::string, RegionTranslationOverlayWindowEntry>;

// The thread's whole life: registers the class, answers ready, then serves
// window messages and commands (waiting at most 16 ms for one) until a
// shutdown or until every sender is gone. Intents go out through `emit`.
void run_region_translation_overlay_thread(OverlayIntentEmitter emit, OverlayThreadStart start);

// "Velquist.RegionTranslationOverlay", once a process (already there counts
// as done).
OverlayReply<void> register_region_translation_overlay_class();

// One update on the overlay thread.
OverlayReply<RegionTranslationOverlayUpdateResult> apply_region_translation_overlay_snapshot(
    const OverlayIntentEmitter& emit, RegionTranslationOverlayWindowMap& windows,
    RegionTranslationPatchCache& patches, const RegionTranslationOverlaySnapshot& snapshot);

// Hides and destroys both windows, then frees the state and the surface.
void destroy_region_translation_overlay_windows(RegionTranslationOverlayWindowEntry& entry);

// The input window takes the mouse on its plan's grips (inside the monitor) only.
OverlayReply<void> apply_region_translation_overlay_input_region(
    platform::Hwnd input_window, const RegionTranslationOverlayWindowPlan& plan);

}  // namespace velquist_lib::region_translation
