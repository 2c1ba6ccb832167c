#include "src/owner_window_state/fixed_trigger_placement.h"

#include <algorithm>
#include <cmath>

#include "src/owner_window_state/owner_window_state.h"
#include "src/shell/app.h"

namespace velquist_lib::owner_window_state {

std::optional<std::string> display_at_logical_point(const DesktopTopology& topology, double x,
                                                    double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  std::optional<std::string> found;
  for (const TopologyDisplay& display : topology.displays) {
    const FloatRect& b = display.bounds;
    if (!(b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height)) continue;
    if (found) return std::nullopt;
    found = display.id;
  }
  return found;
}

core::Result<PhysicalFrame> plan_translation_panel_at_fixed_trigger(
    const DesktopTopology& topology, std::string_view trigger_display_id,
    const LogicalWindowSize& panel_size, const WindowStateFileLoad& remembered) {
  auto trigger = std::find_if(topology.displays.begin(), topology.displays.end(),
                              [&](const TopologyDisplay& d) { return d.id == trigger_display_id; });
  if (trigger == topology.displays.end())
    return core::fail(std::string("trigger display is unavailable"));
  const FloatRect& work = trigger->work_area;
  PersistedWindowPlacement placement{std::string(trigger_display_id),
                                     {std::max((work.width - panel_size.width) * 0.5, 0.0),
                                      std::max((work.height - panel_size.height) * 0.5, 0.0)}};
  if (remembered.kind == WindowStateLoadKind::loaded) {
    auto stored = remembered.file->windows.find(std::string(translation_window_label));
    if (stored != remembered.file->windows.end() && stored->second.normal.placement) {
      placement = *stored->second.normal.placement;
    }
  }
  const PersistedWindowStateEntry entry{{panel_size, placement}, false};
  const ResolvedWindowPlacement resolved = resolve_persisted_placement(
      entry, &topology.displays, std::string(trigger_display_id), translation_panel_minimum_width,
      translation_panel_minimum_height);
  if (resolved.kind == PlacementResolution::invalid) {
    return core::fail(std::string("translation window position is invalid"));
  }
  if (resolved.kind != PlacementResolution::placed) {
    return core::fail(std::string("translation window placement is unavailable"));
  }
  auto projected = project_placement_to_physical(topology, resolved.display_id,
                                                 resolved.work_area_offset, resolved.inner_size);
  if (!projected) return core::fail(std::string("translation window position projection failed"));
  return *projected;
}

core::Status place_translation_panel_at_fixed_trigger(shell::App& app, double trigger_x,
                                                      double trigger_y) {
  if (!app.window(translation_window_label))
    return core::fail(std::string("translation window not found"));
  OwnerWindowState& state = app.state<OwnerWindowState>();
  const std::optional<DesktopTopology> topology = state.displays();
  if (!topology) return core::fail(std::string(desktop_context_unavailable_text));
  const std::optional<std::string> trigger =
      display_at_logical_point(*topology, trigger_x, trigger_y);
  if (!trigger) return core::fail(std::string(desktop_context_unavailable_text));
  const PersistedNormalWindowFrame frame =
      TRY(capture_shell_window_frame(app, translation_window_label));
  const WindowStateFileLoad remembered = TRY(state.store.load());
  const PhysicalFrame planned = TRY(
      plan_translation_panel_at_fixed_trigger(*topology, *trigger, frame.inner_size, remembered));
  return app.set_window_position(translation_window_label, {planned.x, planned.y});
}

}  // namespace velquist_lib::owner_window_state
