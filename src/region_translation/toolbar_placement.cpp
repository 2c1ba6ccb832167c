#include "src/region_translation/toolbar_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/region_translation/region_monitors.h"
#include "src/region_translation/translation_intents.h"
#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/window_no_activate.h"

namespace velquist_lib::region_translation {

namespace {

namespace awr = application_window_runtime;
namespace cw = commands::window;

constexpr std::int64_t u32_max = std::numeric_limits<std::uint32_t>::max();

std::int64_t clamp_u32(std::int64_t value) {
  return std::clamp<std::int64_t>(value, 0, u32_max);
}

core::Status apply_bounds(shell::App& app, const PhysicalRect& bounds,
                          const std::optional<PhysicalRect>& previous) {
  if (auto sized = app.set_window_size(region_translation_toolbar_label,
                                       shell::Size{bounds.width, bounds.height});
      !sized) {
    return core::fail("resize toolbar host: " + sized.error());
  }
  if (auto moved = app.set_window_position(region_translation_toolbar_label,
                                           shell::Position{bounds.x, bounds.y});
      !moved) {
    if (previous) {
      (void)app.set_window_size(region_translation_toolbar_label,
                                shell::Size{previous->width, previous->height});
      (void)app.set_window_position(region_translation_toolbar_label,
                                    shell::Position{previous->x, previous->y});
    }
    return core::fail("move toolbar host: " + moved.error());
  }
  return {};
}

// The readiness, window and lock checks that show and set-expanded share.
core::Status host_usable(shell::App& app) {
  auto& state = app.state<RegionTranslationToolbarHostState>();
  const std::uint64_t generation = state.current_generation.load();
  if (generation == 0 || !is_toolbar_generation_ready(state, generation))
    return core::fail("toolbar host is not ready");
  if (!app.window(region_translation_toolbar_label)) return core::fail("toolbar host is absent");
  return {};
}

}  // namespace

core::Result<ToolbarMonitorWorkArea> observe_toolbar_monitor_work_areas(
    const std::vector<RegionTranslationMonitor>& monitors, const PhysicalRect& rect) {
  const std::string none = "toolbar placement does not intersect an available monitor";
  if (rect.width == 0 || rect.height == 0 || monitors.empty()) return core::fail(none);
  std::optional<ToolbarMonitorWorkArea> chosen;
  std::int64_t chosen_area = 0;
  for (const RegionTranslationMonitor& monitor : monitors) {
    const PhysicalRect& wa = monitor.work_area;
    if (wa.width == 0 || wa.height == 0) continue;
    const std::int64_t left = std::max<std::int64_t>(rect.x, wa.x);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, std::int64_t{wa.x} + wa.width);
    const std::int64_t top = std::max<std::int64_t>(rect.y, wa.y);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, std::int64_t{wa.y} + wa.height);
    if (right <= left || bottom <= top || right - left > u32_max || bottom - top > u32_max)
      continue;
    const std::int64_t area = (right - left) * (bottom - top);
    if (!chosen || area >= chosen_area) {
      chosen = ToolbarMonitorWorkArea{wa, std::clamp<std::uint32_t>(monitor.dpi, 96, 768)};
      chosen_area = area;
    }
  }
  if (!chosen) return core::fail(none);
  return *chosen;
}

core::Result<RegionTranslationToolbarLayout> place_collapsed_region_translation_toolbar(
    const std::vector<RegionTranslationMonitor>& monitors, const PhysicalRect& rect) {
  const ToolbarMonitorWorkArea chosen = TRY(observe_toolbar_monitor_work_areas(monitors, rect));
  return RegionTranslationToolbarLayout{rect, rect, chosen.dpi, std::nullopt, false};
}

core::Result<RegionTranslationToolbarLayout> place_region_translation_toolbar(
    const std::vector<RegionTranslationMonitor>& monitors, const PhysicalRect& r) {
  const ToolbarMonitorWorkArea chosen = TRY(observe_toolbar_monitor_work_areas(monitors, r));
  const PhysicalRect& wa = chosen.work_area;
  const std::int64_t bottom = std::int64_t{r.y} + r.height;
  const std::int64_t wa_bottom = std::int64_t{wa.y} + wa.height;
  if (r.x < wa.x || r.y < wa.y || std::int64_t{r.x} + r.width > std::int64_t{wa.x} + wa.width ||
      bottom > wa_bottom) {
    return core::fail("toolbar placement is outside its monitor work area");
  }
  std::int64_t target = clamp_u32(
      static_cast<std::int64_t>(std::round(static_cast<double>(chosen.dpi) * 360.0 / 96.0)));
  target = std::min<std::int64_t>(std::max<std::int64_t>(target, r.height), wa.height);
  const std::int64_t down = clamp_u32(wa_bottom - r.y);
  ToolbarExpansionDirection direction = ToolbarExpansionDirection::down;
  std::int64_t height = target;
  if (target > down) {
    const std::int64_t up = clamp_u32(bottom - wa.y);
    if (target > up && down >= up) {
      height = down;
    } else {
      direction = ToolbarExpansionDirection::up;
      height = std::min(target, up);
    }
  }
  if (height <= r.height) return core::fail("toolbar monitor work area has no room to expand");
  std::int64_t y = r.y;
  if (direction == ToolbarExpansionDirection::up) {
    y = bottom - height;
    if (y < std::numeric_limits<std::int32_t>::min() ||
        y > std::numeric_limits<std::int32_t>::max())
      return core::fail("expanded toolbar position overflowed");
  }
  if (y < wa.y || y + height > wa_bottom)
    return core::fail("expanded toolbar would leave its monitor work area");
  return RegionTranslationToolbarLayout{
      r,
      PhysicalRect{r.x, static_cast<std::int32_t>(y), r.width, static_cast<std::uint32_t>(height)},
      chosen.dpi, direction, true};
}

core::Status show_region_translation_toolbar_window(shell::App& app, const PhysicalRect& rect) {
  if (rect.width == 0 || rect.height == 0)
    return core::fail("toolbar placement must have a non-empty physical size");
  TRY(host_usable(app));
  auto& state = app.state<RegionTranslationToolbarHostState>();
  auto layout = state.layout.lock();
  if (layout.poisoned()) return core::fail("toolbar layout state poisoned");
  const std::vector<RegionTranslationMonitor> monitors = region_translation_monitors();
  const bool keep_expanded = *layout && (*layout)->expanded && (*layout)->collapsed_rect == rect;
  const RegionTranslationToolbarLayout placed =
      keep_expanded ? TRY(place_region_translation_toolbar(monitors, rect))
                    : TRY(place_collapsed_region_translation_toolbar(monitors, rect));
  if (!*layout || !((*layout)->rect == placed.rect)) {
    std::optional<PhysicalRect> previous;
    if (*layout) previous = (*layout)->rect;
    TRY(apply_bounds(app, placed.rect, previous));
  }
  *layout = placed;
  TRY(cw::apply_window_no_activate_style(app, region_translation_toolbar_label));
  TRY(cw::show_window_checked(app, region_translation_toolbar_label, true, ""));
  return awr::apply_window_visibility(app, region_translation_toolbar_label, true);
}

core::Result<RegionTranslationToolbarLayout> set_region_translation_toolbar_window_expanded(
    shell::App& app, std::string_view caller, bool expanded) {
  if (caller != region_translation_toolbar_label)
    return core::fail("region translation toolbar layout changes requires the toolbar caller");
  auto& state = app.state<RegionTranslationToolbarHostState>();
  auto attempt = [&]() -> core::Result<RegionTranslationToolbarLayout> {
    TRY(host_usable(app));
    auto layout = state.layout.lock();
    if (layout.poisoned()) return core::fail("toolbar layout state poisoned");
    if (!*layout) return core::fail("toolbar host has no placement");
    if ((*layout)->expanded == expanded) return **layout;
    const std::vector<RegionTranslationMonitor> monitors = region_translation_monitors();
    const RegionTranslationToolbarLayout next =
        expanded
            ? TRY(place_region_translation_toolbar(monitors, (*layout)->collapsed_rect))
            : TRY(place_collapsed_region_translation_toolbar(monitors, (*layout)->collapsed_rect));
    TRY(apply_bounds(app, next.rect, (*layout)->rect));
    *layout = next;
    return next;
  };
  auto result = attempt();
  if (!result) {
    const std::uint64_t generation = state.current_generation.load();
    if (generation != 0)
      report_region_translation_toolbar_host_failure(app, generation, "layout", "layout-failed");
  }
  return result;
}

core::Status hide_region_translation_toolbar_window(shell::App& app) {
  auto& state = app.state<RegionTranslationToolbarHostState>();
  if (!app.window(region_translation_toolbar_label)) {
    *state.layout.lock() = std::nullopt;
    return {};
  }
  core::Status collapsed;
  {
    auto layout = state.layout.lock();
    if (layout.poisoned()) return core::fail("toolbar layout state poisoned");
    if (*layout && !((*layout)->rect == (*layout)->collapsed_rect))
      collapsed = apply_bounds(app, (*layout)->collapsed_rect, (*layout)->rect);
    *layout = std::nullopt;
  }
  core::Status hidden = app.hide_window(region_translation_toolbar_label);
  core::Status recorded =
      awr::apply_window_visibility(app, region_translation_toolbar_label, false);
  if (!hidden) return core::fail("hide toolbar host: " + hidden.error());
  if (!collapsed) return collapsed;
  return recorded;
}

}  // namespace velquist_lib::region_translation
