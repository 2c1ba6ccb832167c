#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "src/ocr_highlight/highlight_records.h"
#include "src/owner_window_state/window_frame_placement.h"

// From the renderer's fragments (global logical units) to pixels: the scene
// projects each fragment onto its display and grows it into the outline
// rectangle; the window groups split a scene, mapped into a target frame,
// into at most one window per display.
namespace velquist_lib::ocr_highlight {

inline constexpr std::int32_t outline_margin_px = 3;
inline constexpr std::int32_t minimum_outline_px = 8;
inline constexpr double projection_tolerance = 0.5;
inline constexpr std::size_t highlight_fragment_limit = 256;
inline constexpr std::int64_t window_area_budget = 20'000'000;

struct PhysicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

std::optional<std::vector<HighlightDisplaySurface>> collect_highlight_display_surfaces(
    const owner_window_state::DesktopTopology& topology);

// The rect on its display in physical pixels; none when it is not finite,
// not positive, names no display or sticks out of it by more than 0.5.
std::optional<PhysicalRect> project_logical_rect_to_display(
    const owner_window_state::DesktopTopology& topology, const std::string& display_id,
    const LogicalRect& rect);

std::optional<PixelRect> compute_highlight_fragment_bounds(const std::vector<PixelRect>& rects);

// None when any fragment cannot be projected onto the given displays.
std::optional<HighlightScene> plan_highlight_scene(
    const owner_window_state::DesktopTopology& topology,
    const std::vector<HighlightFragment>& fragments, const std::string& color,
    WritingLayout writing_layout);

// `rect` scaled and moved from `source` into `target`; none on overflow.
std::optional<PixelRect> map_highlight_rect(const PixelRect& rect, const PixelRect& source,
                                            const PixelRect& target);

// One entry per scene display; none on overflow or past the area budget.
std::optional<std::vector<std::optional<HighlightWindowGroup>>> plan_highlight_window_groups(
    const HighlightScene& scene, const PixelRect& target);

// Half away from zero, saturated to 32 bits; NaN is 0.
std::int32_t round_saturated(double value);

// Empty or only ASCII white space (space, \t through \r): no word to outline.
inline bool blank_text(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace velquist_lib::ocr_highlight
