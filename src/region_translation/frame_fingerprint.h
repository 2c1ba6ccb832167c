#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/core/worker_pool.h"
#include "src/image_codec/rgba_image.h"

// What a region frame is reduced to: a small grey picture the next frames
// are compared with, the similarity of two such pictures (the mean of the
// worst quarter of up to 16 regions, each scored by 8x8 windowed structural
// similarity), and the frame's average colours on at most 32 x 32 cells.
namespace velquist_lib::region_translation {

inline constexpr std::uint32_t thumbnail_max_edge = 512;
inline constexpr std::uint32_t appearance_grid_max_cells = 32;

struct GrayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // top row first, no padding
  friend bool operator==(const GrayImage&, const GrayImage&) = default;
};

// Rec. 709 luma; at most 512 pixels on the longer side (a triangle filter
// whose support widens with the reduction, rows first, then columns).
GrayImage build_region_translation_thumbnail(const image_codec::RgbaImage& frame);

// The luma of one pixel: 0.2126 R + 0.7152 G + 0.0722 B.
std::uint8_t rec709_luma(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// 1 for identical pictures; none when there is no other picture or the two
// differ in size; "comparison image is empty" for an empty picture. The
// windows are scored on `pool` (the process's compute pool unless given);
// the result is the same on any pool.
core::Result<std::optional<double>> score_region_translation_frame_similarity(
    const GrayImage& image, const GrayImage* other,
    core::WorkerPool& pool = core::compute_worker_pool());

struct RegionTranslationAppearanceGrid {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::vector<std::array<std::uint8_t, 3>> colors;  // row-major, top row first
  friend bool operator==(const RegionTranslationAppearanceGrid&,
                         const RegionTranslationAppearanceGrid&) = default;
};

// From the full-resolution frame; cells never have zero size.
RegionTranslationAppearanceGrid compute_region_translation_appearance_grid(
    const image_codec::RgbaImage& frame);

// {columns, rows, colors: [[r, g, b], ...]}.
core::Json to_json(const RegionTranslationAppearanceGrid& grid);

}  // namespace velquist_lib::region_translation
