#include "src/window_behaviour/translation_panel_placement.h"

#include <algorithm>
#include <array>
#include <limits>

#include "src/window_behaviour/light_window_geometry.h"

namespace velquist_lib::commands::window {

namespace {

using i64 = std::int64_t;

struct Bounds {
  i64 min_x, max_x, min_y, max_y, right, bottom;
  i64 clamp_x(i64 v) const { return v < min_x ? min_x : std::min(v, max_x); }
  i64 clamp_y(i64 v) const { return v < min_y ? min_y : std::min(v, max_y); }
};

}  // namespace

std::string_view panel_candidate_text(PanelCandidate candidate) {
  switch (candidate) {
    case PanelCandidate::center:
      return "center";
    case PanelCandidate::right:
      return "right";
    case PanelCandidate::left:
      return "left";
    case PanelCandidate::below:
      return "below";
    case PanelCandidate::above:
      return "above";
    case PanelCandidate::fallback:
      return "fallback";
  }
  return "fallback";
}

PanelPlacement place_translation_panel(const PanelPlacementInput& in) {
  const i64 l = in.left, t = in.top, w = in.width, h = in.height;
  const i64 pw = in.panel_width, ph = in.panel_height;
  const i64 ox = in.offset_x, oy = in.offset_y;
  const i64 margin = panel_margin_px;
  Bounds b{};
  b.min_x = l + margin;
  b.max_x = std::max(l + w - pw - margin, b.min_x);
  b.min_y = t + margin;
  b.max_y = std::max(t + h - ph - margin, b.min_y);
  b.right = l + w - margin;
  b.bottom = t + h - margin;
  auto at = [](i64 x, i64 y, PanelCandidate c) {
    return PanelPlacement{{saturate(x), saturate(y)}, c};
  };

  if (in.target)
    return at(b.clamp_x(in.target->x + ox), b.clamp_y(in.target->y + oy), PanelCandidate::center);

  const i64 cx = in.cursor.x, cy = in.cursor.y;
  auto covers = [&](i64 a, i64 c) { return a <= cx && cx <= a + pw && c <= cy && cy <= c + ph; };
  const i64 b0 = b.clamp_y(cy + oy - 48);
  const i64 x0 = cx + ox + 24;
  const i64 x1 = cx + ox - 24 - pw;
  const i64 xc = b.clamp_x(cx + ox - pw / 2);
  const i64 y2 = cy + oy + 24;
  const i64 y3 = cy + oy - 24 - ph;

  auto beside_fits = [&](i64 x) {
    return x >= b.min_x && x + pw <= b.right && b0 + ph <= b.bottom && !covers(x, b0);
  };
  auto stacked_fits = [&](i64 y) { return y >= b.min_y && y + ph <= b.bottom && !covers(xc, y); };
  if (beside_fits(x0)) return at(x0, b0, PanelCandidate::right);
  if (beside_fits(x1)) return at(x1, b0, PanelCandidate::left);
  if (stacked_fits(y2)) return at(xc, y2, PanelCandidate::below);
  if (stacked_fits(y3)) return at(xc, y3, PanelCandidate::above);

  const std::array<std::pair<i64, i64>, 4> fallbacks{
      {{xc, b.clamp_y(y2)}, {xc, b.clamp_y(y3)}, {b.clamp_x(x0), b0}, {b.clamp_x(x1), b0}}};
  for (const auto& [x, y] : fallbacks) {
    if (!covers(x, y)) return at(x, y, PanelCandidate::fallback);
  }
  return at(b.clamp_x(x0), b0, PanelCandidate::fallback);
}

std::int32_t physical_to_logical(std::int64_t physical, double scale_factor) {
  return round_to_physical(static_cast<double>(physical) / scale_factor);
}

std::int32_t logical_to_physical(std::int64_t logical, double scale_factor) {
  return round_to_physical(static_cast<double>(logical) * scale_factor);
}

}  // namespace velquist_lib::commands::window
