#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/managed_image/managed_image_handle.h"
#include "src/ocr_geometry/spatial_ocr_records.h"
#include "src/region_translation/physical_rect.h"

// The complete description of the wanted overlay the renderer sends after
// every change (monitors, live sessions with their translated blocks, the
// active sessions), and what the overlay answers. Each snapshot replaces the
// one before it whole.
namespace velquist_lib::region_translation {

struct RegionTranslationMonitor {
  std::string id;
  PhysicalRect bounds;
  PhysicalRect work_area;
  bool is_primary = false;
  std::uint32_t dpi = 96;
  friend bool operator==(const RegionTranslationMonitor&,
                         const RegionTranslationMonitor&) = default;
};

enum class RegionTranslationActivity : std::uint8_t {
  capturing,
  recognizing,
  translating,
  ready,
  empty,
  unavailable,
  failed,
};
enum class RegionTranslationSessionState : std::uint8_t { running, paused };
enum class RegionTranslationTextTone : std::uint8_t { light, dark };

struct RegionTranslationBlockAppearance {
  std::array<std::uint8_t, 3> background{};
  RegionTranslationTextTone text_tone = RegionTranslationTextTone::dark;
};

struct RegionTranslationSourceFrame {
  std::string id;
  commands::managed_image::ManagedImageHandle image;
  // Never in JSON: the image's file, filled in while the update holds a
  // decode lease on it; empty when no lease was granted.
  std::string leased_image_path;
};

struct RegionTranslationOverlayBlock {
  std::string id;
  std::string text;
  std::string source_text;
  std::vector<ocr_geometry::SpatialTextLocation> text_locations;
  PhysicalRect rect;  // relative to the session region's top-left corner
  RegionTranslationBlockAppearance appearance;
  std::optional<RegionTranslationSourceFrame> source_frame;
};

struct RegionTranslationOverlaySession {
  std::string session_id;
  std::string monitor_id;
  PhysicalRect region;
  std::uint64_t revision = 0;
  RegionTranslationActivity activity = RegionTranslationActivity::capturing;
  RegionTranslationSessionState state = RegionTranslationSessionState::running;
  bool show_original = false;
  std::vector<RegionTranslationOverlayBlock> blocks;
};

struct RegionTranslationOverlaySnapshot {
  std::optional<std::string> active_session_id;
  std::optional<std::vector<std::string>> active_session_ids;
  std::vector<RegionTranslationMonitor> monitors;
  std::vector<RegionTranslationOverlaySession> sessions;
};

struct RegionTranslationDragThreshold {
  std::int32_t x = 1;
  std::int32_t y = 1;
};

struct RegionTranslationToolbarPlacement {
  std::string session_id;
  PhysicalRect rect;
  std::uint32_t dpi = 96;
  RegionTranslationDragThreshold drag_threshold;
};

struct RegionTranslationOverlayUpdateResult {
  std::vector<std::string> crowded_session_ids;  // each once, ascending bytes
  std::optional<RegionTranslationToolbarPlacement> toolbar_placement;
};

core::Result<RegionTranslationMonitor, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationMonitor>);
core::Result<RegionTranslationActivity, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationActivity>);
core::Result<RegionTranslationSessionState, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationSessionState>);
core::Result<RegionTranslationTextTone, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationTextTone>);
core::Result<RegionTranslationBlockAppearance, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationBlockAppearance>);
core::Result<RegionTranslationSourceFrame, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationSourceFrame>);
core::Result<RegionTranslationOverlayBlock, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationOverlayBlock>);
core::Result<RegionTranslationOverlaySession, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationOverlaySession>);
core::Result<RegionTranslationOverlaySnapshot, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<RegionTranslationOverlaySnapshot>);

core::Json to_json(const RegionTranslationMonitor& monitor);
core::Json to_json(const RegionTranslationToolbarPlacement& placement);
// `toolbarPlacement` is null when absent, never left out.
core::Json to_json(const RegionTranslationOverlayUpdateResult& result);

}  // namespace velquist_lib::region_translation
