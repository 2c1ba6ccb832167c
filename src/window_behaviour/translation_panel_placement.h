#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Where the translation panel goes when it is shown near the cursor: integer
// logical pixels of the cursor's monitor, a 16-pixel margin on every side,
// right of the cursor first, then left, below, above and the fallbacks.
namespace velquist_lib::commands::window {

inline constexpr std::int32_t panel_margin_px = 16;
inline constexpr std::int32_t default_panel_width_px = 400;
inline constexpr std::int32_t default_panel_height_px = 600;

struct LogicalPoint32 {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const LogicalPoint32&, const LogicalPoint32&) = default;
};

// Which rule chose the position, for tests and the placement log.
enum class PanelCandidate { center, right, left, below, above, fallback };
std::string_view panel_candidate_text(PanelCandidate candidate);

struct PanelPlacementInput {
  // Work area of the cursor's monitor, logical.
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  LogicalPoint32 cursor;
  std::int32_t panel_width = default_panel_width_px;
  std::int32_t panel_height = default_panel_height_px;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  // Both given: "center" mode at the target; otherwise near the cursor.
  std::optional<LogicalPoint32> target;
};

struct PanelPlacement {
  LogicalPoint32 position;
  PanelCandidate candidate = PanelCandidate::fallback;
  friend bool operator==(const PanelPlacement&, const PanelPlacement&) = default;
};

// Sums are made in 64 bits and saturated to 32, so extreme offsets or targets
// cannot overflow.
PanelPlacement place_translation_panel(const PanelPlacementInput& input);

// Physical to logical: divide by the scale, round half away from zero,
// saturate; and back.
std::int32_t physical_to_logical(std::int64_t physical, double scale_factor);
std::int32_t logical_to_physical(std::int64_t logical, double scale_factor);

}  // namespace velquist_lib::commands::window
