#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/region_translation/overlay_snapshot.h"

// How a snapshot becomes what each monitor's overlay windows show: the
// sessions whose regions reach the monitor, their blocks, and for every
// session but the active one a small placeholder grip on its own monitor,
// kept clear of the toolbar and of the grips placed before it. The toolbar
// itself sits above the active session's region, inside the work area.
namespace velquist_lib::region_translation {

struct RegionTranslationOverlayElement {
  std::string session_id;
  std::vector<RegionTranslationOverlayBlock> blocks;  // none when showOriginal is set
  PhysicalRect region;
  std::uint64_t revision = 0;
  std::optional<PhysicalRect> placeholder;
  RegionTranslationActivity activity = RegionTranslationActivity::capturing;
  RegionTranslationSessionState state = RegionTranslationSessionState::running;
};

struct RegionTranslationOverlayWindowPlan {
  std::string monitor_id;
  PhysicalRect bounds;
  std::uint32_t dpi = 96;
  std::vector<RegionTranslationOverlayElement> elements;
};

// Whether the two rectangles share a positive area.
bool rects_overlap(const PhysicalRect& a, const PhysicalRect& b);

// The placement search's candidates along one axis: the start clamped to
// [lo, hi], then start ± k·step, then lo upwards and hi downwards by step,
// each value once.
std::vector<std::int64_t> region_translation_placeholder_candidates(std::int64_t start,
                                                                    std::int64_t lo,
                                                                    std::int64_t hi,
                                                                    std::int64_t step);

// A session's grip on `monitor`, clear of `reserved` where any position is.
PhysicalRect place_region_translation_toolbar_placeholder(const RegionTranslationMonitor& monitor,
                                                          const PhysicalRect& region,
                                                          std::span<const PhysicalRect> reserved);

// One monitor's elements, in session order; each placed grip joins `reserved`.
std::vector<RegionTranslationOverlayElement> build_region_translation_overlay_elements(
    const RegionTranslationMonitor& monitor,
    const std::vector<RegionTranslationOverlaySession>& sessions,
    const std::optional<std::string>& active_session_id, std::vector<PhysicalRect>& reserved);

// One plan per monitor that shows at least one element, in monitor order.
std::vector<RegionTranslationOverlayWindowPlan> build_region_translation_window_plans(
    const std::vector<RegionTranslationMonitor>& monitors,
    const std::vector<RegionTranslationOverlaySession>& sessions,
    const std::optional<std::string>& active_session_id,
    const std::optional<PhysicalRect>& toolbar_rect);

// Where the toolbar of the active session goes: above its region's top-left
// corner with a small gap, inside its monitor's work area, dropping onto the
// region's top edge when there is no room above; none without an active
// session on a listed monitor. The drag threshold is each value at least 1.
std::optional<RegionTranslationToolbarPlacement> compute_region_translation_toolbar_placement(
    const RegionTranslationOverlaySnapshot& snapshot, RegionTranslationDragThreshold drag);

// SM_CXDRAG and SM_CYDRAG, each at least 1.
RegionTranslationDragThreshold system_drag_threshold();

}  // namespace velquist_lib::region_translation
