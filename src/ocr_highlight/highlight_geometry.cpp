#include "src/ocr_highlight/highlight_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velquist_lib::ocr_highlight {

namespace {

using owner_window_state::DesktopTopology;

constexpr double i32_min = std::numeric_limits<std::int32_t>::min();
constexpr double i32_max = std::numeric_limits<std::int32_t>::max();

bool fits_i32(double value) {
  return std::isfinite(value) && value >= i32_min && value <= i32_max;
}

bool fits_i32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

// Rounded outward: floor of the origin, ceiling of the far edges.
std::optional<PixelRect> round_outward(double x, double y, double width, double height) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  const double x1 = std::ceil(x + width);
  const double y1 = std::ceil(y + height);
  if (!fits_i32(x0) || !fits_i32(y0) || !fits_i32(x1) || !fits_i32(y1) || !fits_i32(x1 - x0) ||
      !fits_i32(y1 - y0)) {
    return std::nullopt;
  }
  return PixelRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                   std::max(1, static_cast<std::int32_t>(x1 - x0)),
                   std::max(1, static_cast<std::int32_t>(y1 - y0))};
}

// Rounded inward, for padding that must not grow.
std::optional<PixelRect> round_inward(const PhysicalRect& r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
      !std::isfinite(r.height) || r.width <= 0 || r.height <= 0) {
    return std::nullopt;
  }
  const double x0 = std::ceil(r.x);
  const double y0 = std::ceil(r.y);
  const double x1 = std::floor(r.x + r.width);
  const double y1 = std::floor(r.y + r.height);
  if (!fits_i32(x0) || !fits_i32(y0) || !fits_i32(x1) || !fits_i32(y1) || !fits_i32(x1 - x0) ||
      !fits_i32(y1 - y0)) {
    return std::nullopt;
  }
  return PixelRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                   std::max(1, static_cast<std::int32_t>(x1 - x0)),
                   std::max(1, static_cast<std::int32_t>(y1 - y0))};
}

const owner_window_state::TopologyDisplay* find_display(const DesktopTopology& topology,
                                                        const std::string& id) {
  for (const auto& display : topology.displays)
    if (display.id == id) return &display;
  return nullptr;
}

const owner_window_state::DisplayProjection* find_projection(const DesktopTopology& topology,
                                                             const std::string& id) {
  for (const auto& projection : topology.projections)
    if (projection.id == id) return &projection;
  return nullptr;
}

struct ProjectedFragment {
  PixelRect fragment;
  std::optional<PixelRect> padding;
};

std::optional<ProjectedFragment> project_highlight_fragment(const DesktopTopology& topology,
                                                            const HighlightFragment& fragment) {
  const auto projected =
      project_logical_rect_to_display(topology, fragment.display_id, fragment.global_logical);
  if (!projected) return std::nullopt;
  const auto rounded =
      round_outward(projected->x, projected->y, projected->width, projected->height);
  if (!rounded) return std::nullopt;
  ProjectedFragment out{*rounded, std::nullopt};
  if (!fragment.padding_bounds) return out;
  const auto* display = find_display(topology, fragment.display_id);
  if (display == nullptr) return std::nullopt;
  const LogicalRect& q = *fragment.padding_bounds;
  const auto& l = display->bounds;
  const double left = std::max(q.x, l.x);
  const double right = std::min(q.x + q.width, l.x + l.width);
  const double top = std::max(q.y, l.y);
  const double bottom = std::min(q.y + q.height, l.y + l.height);
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  const auto padding = project_logical_rect_to_display(
      topology, fragment.display_id, LogicalRect{left, top, right - left, bottom - top});
  if (!padding) return std::nullopt;
  out.padding = round_inward(*padding);
  if (!out.padding) return std::nullopt;
  return out;
}

std::optional<PixelRect> outline_rect(const ProjectedFragment& projected) {
  const PixelRect& f = projected.fragment;
  const double fx = f.x;
  const double fy = f.y;
  const double fr = fx + f.width;
  const double fb = fy + f.height;
  double left = fx - outline_margin_px;
  double top = fy - outline_margin_px;
  double right = fr + outline_margin_px;
  double bottom = fb + outline_margin_px;
  if (projected.padding) {
    const PixelRect& p = *projected.padding;
    left = std::max(fx - outline_margin_px, std::min(fx, static_cast<double>(p.x)));
    top = std::max(fy - outline_margin_px, std::min(fy, static_cast<double>(p.y)));
    right = std::min(fr + outline_margin_px, std::max(fr, static_cast<double>(p.x) + p.width));
    bottom = std::min(fb + outline_margin_px, std::max(fb, static_cast<double>(p.y) + p.height));
  } else {
    right = std::max(left + minimum_outline_px, right);
    bottom = std::max(top + minimum_outline_px, bottom);
  }
  if (!(right - left > 0) || !(bottom - top > 0)) return std::nullopt;
  return round_outward(left, top, right - left, bottom - top);
}

}  // namespace

std::int32_t round_saturated(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded <= i32_min) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= i32_max) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

std::optional<std::vector<HighlightDisplaySurface>> collect_highlight_display_surfaces(
    const DesktopTopology& topology) {
  std::vector<HighlightDisplaySurface> surfaces;
  for (const auto& projection : topology.projections) {
    const auto& b = projection.physical_bounds;
    const auto rect = round_outward(b.x, b.y, b.width, b.height);
    if (!rect) return std::nullopt;
    surfaces.push_back({projection.id, *rect});
  }
  return surfaces;
}

std::optional<PhysicalRect> project_logical_rect_to_display(const DesktopTopology& topology,
                                                            const std::string& display_id,
                                                            const LogicalRect& r) {
  if (blank_text(display_id)) return std::nullopt;
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
      !std::isfinite(r.height) || r.width <= 0 || r.height <= 0) {
    return std::nullopt;
  }
  const auto* display = find_display(topology, display_id);
  const auto* projection = find_projection(topology, display_id);
  if (display == nullptr || projection == nullptr) return std::nullopt;
  const auto& l = display->bounds;
  const double left = std::max(r.x, l.x);
  const double right = std::min(r.x + r.width, l.x + l.width);
  const double top = std::max(r.y, l.y);
  const double bottom = std::min(r.y + r.height, l.y + l.height);
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  if (left - r.x > projection_tolerance || top - r.y > projection_tolerance ||
      std::abs((right - left) - r.width) > projection_tolerance ||
      std::abs((bottom - top) - r.height) > projection_tolerance) {
    return std::nullopt;
  }
  const double s = projection->scale_factor;
  if (!std::isfinite(s) || s <= 0) return std::nullopt;
  PhysicalRect out{projection->physical_bounds.x + (r.x - l.x) * s,
                   projection->physical_bounds.y + (r.y - l.y) * s, r.width * s, r.height * s};
  if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.width) ||
      !std::isfinite(out.height) || out.width <= 0 || out.height <= 0) {
    return std::nullopt;
  }
  return out;
}

std::optional<PixelRect> compute_highlight_fragment_bounds(const std::vector<PixelRect>& rects) {
  if (rects.empty()) return std::nullopt;
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t top = left;
  std::int64_t right = std::numeric_limits<std::int64_t>::min();
  std::int64_t bottom = right;
  for (const PixelRect& r : rects) {
    left = std::min<std::int64_t>(left, r.x);
    top = std::min<std::int64_t>(top, r.y);
    right = std::max<std::int64_t>(right, std::int64_t{r.x} + r.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{r.y} + r.height);
  }
  const std::int64_t width = right - left;
  const std::int64_t height = bottom - top;
  if (!fits_i32(width) || !fits_i32(height)) return std::nullopt;
  return PixelRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                   std::max<std::int32_t>(1, static_cast<std::int32_t>(width)),
                   std::max<std::int32_t>(1, static_cast<std::int32_t>(height))};
}

std::optional<HighlightScene> plan_highlight_scene(const DesktopTopology& topology,
                                                   const std::vector<HighlightFragment>& fragments,
                                                   const std::string& color,
                                                   WritingLayout writing_layout) {
  auto surfaces = collect_highlight_display_surfaces(topology);
  if (!surfaces) return std::nullopt;
  std::vector<ProjectedFragment> projected;
  for (const HighlightFragment& fragment : fragments) {
    auto one = project_highlight_fragment(topology, fragment);
    if (!one) return std::nullopt;
    projected.push_back(*one);
  }
  if (fragments.size() > highlight_fragment_limit || surfaces->empty()) return std::nullopt;
  for (const auto& surface : *surfaces)
    if (blank_text(surface.display_id)) return std::nullopt;
  HighlightScene scene;
  for (const ProjectedFragment& one : projected) {
    auto rect = outline_rect(one);
    if (!rect) return std::nullopt;
    scene.rects.push_back(*rect);
  }
  auto bounds = compute_highlight_fragment_bounds(scene.rects);
  if (!bounds) return std::nullopt;
  scene.displays = std::move(*surfaces);
  scene.style = HighlightStyle{color, 2.0F, 4.0F, writing_layout};
  scene.bounds = *bounds;
  return scene;
}

std::optional<PixelRect> map_highlight_rect(const PixelRect& rect, const PixelRect& source,
                                            const PixelRect& target) {
  if (rect.width <= 0 || rect.height <= 0 || source.width <= 0 || source.height <= 0 ||
      target.width <= 0 || target.height <= 0) {
    return std::nullopt;
  }
  const double sx = static_cast<double>(target.width) / source.width;
  const double sy = static_cast<double>(target.height) / source.height;
  const std::int64_t dx = std::int64_t{rect.x} - source.x;
  const std::int64_t dy = std::int64_t{rect.y} - source.y;
  if (!fits_i32(dx) || !fits_i32(dy)) return std::nullopt;
  const std::int64_t x = std::int64_t{target.x} + round_saturated(static_cast<double>(dx) * sx);
  const std::int64_t y = std::int64_t{target.y} + round_saturated(static_cast<double>(dy) * sy);
  if (!fits_i32(x) || !fits_i32(y)) return std::nullopt;
  return PixelRect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                   std::max(1, round_saturated(rect.width * sx)),
                   std::max(1, round_saturated(rect.height * sy))};
}

std::optional<std::vector<std::optional<HighlightWindowGroup>>> plan_highlight_window_groups(
    const HighlightScene& scene, const PixelRect& target) {
  std::vector<PixelRect> mapped;
  for (const PixelRect& rect : scene.rects) {
    auto one = map_highlight_rect(rect, scene.bounds, target);
    if (!one) return std::nullopt;
    mapped.push_back(*one);
  }
  std::vector<std::optional<HighlightWindowGroup>> groups;
  std::int64_t total_area = 0;
  for (const HighlightDisplaySurface& surface : scene.displays) {
    const PixelRect& s = surface.bounds;
    std::vector<PixelRect> collected;
    std::vector<PixelRect> intersections;
    for (const PixelRect& r : mapped) {
      if (r.width <= 0 || r.height <= 0 || s.width <= 0 || s.height <= 0) continue;
      const std::int64_t left = std::max<std::int64_t>(r.x, s.x);
      const std::int64_t top = std::max<std::int64_t>(r.y, s.y);
      const std::int64_t right =
          std::min<std::int64_t>(std::int64_t{r.x} + r.width, std::int64_t{s.x} + s.width);
      const std::int64_t bottom =
          std::min<std::int64_t>(std::int64_t{r.y} + r.height, std::int64_t{s.y} + s.height);
      if (right - left <= 0 || bottom - top <= 0) continue;
      collected.push_back(r);
      intersections.push_back(PixelRect{
          static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)});
    }
    if (collected.empty()) {
      groups.emplace_back();
      continue;
    }
    const auto window = compute_highlight_fragment_bounds(intersections);
    if (!window) return std::nullopt;
    total_area += std::int64_t{window->width} * window->height;
    if (total_area > window_area_budget) return std::nullopt;
    HighlightWindowGroup group{{},        scene.style,   window->x,
                               window->y, window->width, window->height};
    for (const PixelRect& r : collected) {
      const std::int64_t x = std::int64_t{r.x} - window->x;
      const std::int64_t y = std::int64_t{r.y} - window->y;
      if (!fits_i32(x) || !fits_i32(y)) return std::nullopt;
      group.rects.push_back(
          {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), r.width, r.height});
    }
    groups.emplace_back(std::move(group));
  }
  return groups;
}

}  // namespace velquist_lib::ocr_highlight
