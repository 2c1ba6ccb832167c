#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/image_codec/rgba_image.h"
#include "src/region_translation/overlay_snapshot.h"

// What lies behind a block's source text: the block's rectangle in its
// source frame is filled from the 3 px around it by inpainting, and the text
// tone that contrasts best with the fill is chosen. Patches are kept per
// (session, block) across updates while the block's frame and rectangle stay.
namespace velquist_lib::region_translation {

inline constexpr std::string_view region_translation_native_log_target =
    "velquist_lib::commands::region_translation::windows_native";

struct RegionTranslationBackgroundPatch {
  std::vector<std::uint8_t> bgra;  // alpha always 255, rows top first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  RegionTranslationTextTone text_tone = RegionTranslationTextTone::dark;
};

struct RegionTranslationPatchEntry {
  std::string frame_id;
  PhysicalRect rect;
  // None when no patch could be made; the failure is kept, not retried.
  std::optional<RegionTranslationBackgroundPatch> patch;
};

// Key: (session id, block id).
using RegionTranslationPatchCache =
    std::map<std::pair<std::string, std::string>, RegionTranslationPatchEntry>;

// Prunes the cache to the snapshot's sessions and blocks, then makes the
// patches of blocks new or changed since the last update (each source file
// decoded at most once); logs one degraded line per session whose new
// blocks got no patch. Never fails.
void estimate_region_translation_background_patch(const RegionTranslationOverlaySnapshot& snapshot,
                                                  RegionTranslationPatchCache& cache);

// One block's patch from its frame; none when the rectangle misses the frame
// or covers all of it.
std::optional<RegionTranslationBackgroundPatch> estimate_block_background_patch(
    const image_codec::RgbaImage& frame, const PhysicalRect& rect);

// Light unless the light text contrasts less with the pixels (BGRA) than the
// dark text does.
RegionTranslationTextTone contrasting_text_tone(const std::vector<std::uint8_t>& bgra);

}  // namespace velquist_lib::region_translation
