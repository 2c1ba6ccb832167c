#pragma once

#include <cstdint>
#include <vector>

#include "src/core/result.h"
#include "src/region_translation/overlay_snapshot.h"
#include "src/region_translation/toolbar_host.h"

// Where the toolbar window stands: shown collapsed at the rectangle the
// overlay gave, expanded to 360 device-independent pixels tall inside its
// monitor's work area (down while the room below suffices, else up, else
// the larger side), collapsed again when hidden.
namespace velquist_lib::region_translation {

struct ToolbarMonitorWorkArea {
  PhysicalRect work_area;
  std::uint32_t dpi = 96;
};

// The monitor the rectangle overlaps most (the later one on a tie).
core::Result<ToolbarMonitorWorkArea> observe_toolbar_monitor_work_areas(
    const std::vector<RegionTranslationMonitor>& monitors, const PhysicalRect& rect);
core::Result<RegionTranslationToolbarLayout> place_collapsed_region_translation_toolbar(
    const std::vector<RegionTranslationMonitor>& monitors, const PhysicalRect& rect);
core::Result<RegionTranslationToolbarLayout> place_region_translation_toolbar(
    const std::vector<RegionTranslationMonitor>& monitors, const PhysicalRect& collapsed);

// The three commands, on the main thread.
core::Status show_region_translation_toolbar_window(shell::App& app, const PhysicalRect& rect);
core::Result<RegionTranslationToolbarLayout> set_region_translation_toolbar_window_expanded(
    shell::App& app, std::string_view caller, bool expanded);
core::Status hide_region_translation_toolbar_window(shell::App& app);

}  // namespace velquist_lib::region_translation
