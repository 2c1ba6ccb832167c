#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "src/region_translation/overlay_snapshot.h"

// The monitors as region translation names them: ids from the trimmed device
// names (the desktop topology's form), else "display:{x}:{y}:{w}:{h}"; the
// DPI round(scale × 96) within 96..768.
namespace velquist_lib::region_translation {

// In enumeration order; empty when the monitors cannot be read.
std::vector<RegionTranslationMonitor> region_translation_monitors();

std::uint32_t clamped_monitor_dpi(double scale);

// {available, reason, monitors, pointer}: whether the overlay can run here.
core::Json region_translation_native_capability(bool capture_exclusion_supported);

}  // namespace velquist_lib::region_translation
