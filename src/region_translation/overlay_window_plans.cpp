#include "src/region_translation/overlay_window_plans.h"

#include <algorithm>
#include <limits>

#include "src/platform/input.h"

namespace velquist_lib::region_translation {

namespace {

using I64 = std::int64_t;

I64 saturating_add(I64 a, I64 b) {
  I64 out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<I64>::max() : std::numeric_limits<I64>::min();
  return out;
}

I64 saturating_mul(I64 a, I64 b) {
  I64 out = 0;
  if (__builtin_mul_overflow(a, b, &out))
    return (a < 0) != (b < 0) ? std::numeric_limits<I64>::min() : std::numeric_limits<I64>::max();
  return out;
}

// (n x d + 48) / 96 in unsigned 32-bit arithmetic saturating at its top.
std::uint32_t scaled(std::uint32_t logical, std::uint32_t dpi) {
  const std::uint64_t d = std::max<std::uint32_t>(dpi, 96);
  const std::uint64_t product = std::min<std::uint64_t>(std::uint64_t{logical} * d, UINT32_MAX);
  const std::uint64_t sum = std::min<std::uint64_t>(product + 48, UINT32_MAX);
  return static_cast<std::uint32_t>(sum / 96);
}

std::int32_t clamp_to_i32(I64 value) {
  return static_cast<std::int32_t>(std::clamp<I64>(value, std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max()));
}

I64 right_of(const PhysicalRect& r) {
  return static_cast<I64>(r.x) + r.width;
}
I64 bottom_of(const PhysicalRect& r) {
  return static_cast<I64>(r.y) + r.height;
}

bool overlaps_any(const PhysicalRect& rect, std::span<const PhysicalRect> reserved) {
  return std::ranges::any_of(reserved,
                             [&](const PhysicalRect& r) { return rects_overlap(rect, r); });
}

}  // namespace

bool rects_overlap(const PhysicalRect& a, const PhysicalRect& b) {
  if (a.width == 0 || a.height == 0 || b.width == 0 || b.height == 0) return false;
  return std::max<I64>(a.x, b.x) < std::min(right_of(a), right_of(b)) &&
         std::max<I64>(a.y, b.y) < std::min(bottom_of(a), bottom_of(b));
}

std::vector<I64> region_translation_placeholder_candidates(I64 start, I64 lo, I64 hi, I64 step) {
  if (step <= 0) step = 1;
  std::vector<I64> out;
  const auto add = [&](I64 value) {
    if (value >= lo && value <= hi && std::ranges::find(out, value) == out.end())
      out.push_back(value);
  };
  add(std::clamp(start, lo, hi));
  const I64 span = hi - lo;
  const I64 rounds = span / step + (span % step != 0 ? 1 : 0);
  for (I64 k = 1; k <= rounds; ++k) {
    add(saturating_add(start, saturating_mul(k, step)));
    add(saturating_add(start, -saturating_mul(k, step)));
  }
  for (I64 value = lo; value <= hi; value = saturating_add(value, step)) {
    add(value);
    if (value == std::numeric_limits<I64>::max()) break;
  }
  for (I64 value = hi; value >= lo; value = saturating_add(value, -step)) {
    add(value);
    if (value == std::numeric_limits<I64>::min()) break;
  }
  return out;
}

PhysicalRect place_region_translation_toolbar_placeholder(const RegionTranslationMonitor& monitor,
                                                          const PhysicalRect& region,
                                                          std::span<const PhysicalRect> reserved) {
  const PhysicalRect& wa = monitor.work_area;
  const std::uint32_t side = scaled(28, monitor.dpi);
  const std::uint32_t width = std::min(side, wa.width);
  const std::uint32_t height = std::min(side, wa.height);
  const std::uint32_t gap = scaled(4, monitor.dpi);
  const I64 x_lo = wa.x;
  const I64 x_hi = std::max<I64>(right_of(wa) - width, x_lo);
  const I64 y_lo = wa.y;
  const I64 y_hi = std::max<I64>(bottom_of(wa) - height, y_lo);
  const I64 x = std::clamp<I64>(region.x, x_lo, x_hi);
  I64 y = static_cast<I64>(region.y) - height - gap;
  if (y < y_lo) y = std::max<I64>(region.y, y_lo);
  y = std::min(y, static_cast<I64>(bottom_of(wa) - height));
  const PhysicalRect preferred{clamp_to_i32(x), clamp_to_i32(y), width, height};
  if (reserved.empty() || width == 0 || height == 0 || !overlaps_any(preferred, reserved))
    return preferred;
  for (I64 cx : region_translation_placeholder_candidates(x, x_lo, x_hi, I64{width} + gap)) {
    for (I64 cy : region_translation_placeholder_candidates(y, y_lo, y_hi, I64{height} + gap)) {
      const PhysicalRect candidate{clamp_to_i32(cx), clamp_to_i32(cy), width, height};
      if (!overlaps_any(candidate, reserved)) return candidate;
    }
  }
  return preferred;
}

std::vector<RegionTranslationOverlayElement> build_region_translation_overlay_elements(
    const RegionTranslationMonitor& monitor,
    const std::vector<RegionTranslationOverlaySession>& sessions,
    const std::optional<std::string>& active_session_id, std::vector<PhysicalRect>& reserved) {
  std::vector<RegionTranslationOverlayElement> elements;
  for (const RegionTranslationOverlaySession& session : sessions) {
    if (!rects_overlap(session.region, monitor.bounds)) continue;
    std::optional<PhysicalRect> placeholder;
    const bool active = active_session_id && *active_session_id == session.session_id;
    if (session.monitor_id == monitor.id && !active) {
      placeholder = place_region_translation_toolbar_placeholder(monitor, session.region, reserved);
      reserved.push_back(*placeholder);
    }
    RegionTranslationOverlayElement element;
    element.session_id = session.session_id;
    if (!session.show_original) element.blocks = session.blocks;
    element.region = session.region;
    element.revision = session.revision;
    element.placeholder = placeholder;
    element.activity = session.activity;
    element.state = session.state;
    elements.push_back(std::move(element));
  }
  return elements;
}

std::vector<RegionTranslationOverlayWindowPlan> build_region_translation_window_plans(
    const std::vector<RegionTranslationMonitor>& monitors,
    const std::vector<RegionTranslationOverlaySession>& sessions,
    const std::optional<std::string>& active_session_id,
    const std::optional<PhysicalRect>& toolbar_rect) {
  std::vector<RegionTranslationOverlayWindowPlan> plans;
  for (const RegionTranslationMonitor& monitor : monitors) {
    std::vector<PhysicalRect> reserved;
    if (toolbar_rect && rects_overlap(*toolbar_rect, monitor.bounds))
      reserved.push_back(*toolbar_rect);
    auto elements =
        build_region_translation_overlay_elements(monitor, sessions, active_session_id, reserved);
    if (elements.empty()) continue;
    plans.push_back({monitor.id, monitor.bounds, monitor.dpi, std::move(elements)});
  }
  return plans;
}

std::optional<RegionTranslationToolbarPlacement> compute_region_translation_toolbar_placement(
    const RegionTranslationOverlaySnapshot& snapshot, RegionTranslationDragThreshold drag) {
  if (!snapshot.active_session_id) return std::nullopt;
  const auto session = std::ranges::find(snapshot.sessions, *snapshot.active_session_id,
                                         &RegionTranslationOverlaySession::session_id);
  if (session == snapshot.sessions.end()) return std::nullopt;
  const auto monitor =
      std::ranges::find(snapshot.monitors, session->monitor_id, &RegionTranslationMonitor::id);
  if (monitor == snapshot.monitors.end()) return std::nullopt;
  const PhysicalRect& wa = monitor->work_area;
  const PhysicalRect& region = session->region;
  const std::uint32_t w = std::min(wa.width, scaled(720, monitor->dpi));
  const std::uint32_t h = std::min(wa.height, scaled(48, monitor->dpi));
  const std::uint32_t gap = scaled(4, monitor->dpi);
  const I64 x =
      region.x < wa.x ? I64{wa.x} : std::min<I64>(region.x, std::max<I64>(right_of(wa) - w, wa.x));
  I64 y = static_cast<I64>(region.y) - h - gap;
  if (y < wa.y) y = std::max<I64>(region.y, wa.y);
  y = std::min(y, std::max<I64>(bottom_of(wa) - h, wa.y));
  return RegionTranslationToolbarPlacement{session->session_id,
                                           {clamp_to_i32(x), clamp_to_i32(y), w, h},
                                           monitor->dpi,
                                           {std::max(drag.x, 1), std::max(drag.y, 1)}};
}

RegionTranslationDragThreshold system_drag_threshold() {
  return {std::max(platform::get_system_metrics(platform::sm::cxdrag), 1),
          std::max(platform::get_system_metrics(platform::sm::cydrag), 1)};
}

}  // namespace velquist_lib::region_translation
