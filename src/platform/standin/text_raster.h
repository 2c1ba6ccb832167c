#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// Lays a text out in the stand-in's UI font (FreeType with DejaVu Sans) and
// rasterises it into a coverage mask, trimmed to its ink: the stand-in's
// overlay surface text. Callable from any thread.
namespace platform {

struct TextRasterRequest {
  std::string text;             // UTF-8
  float size_px = 16;           // em size in pixels
  std::uint32_t weight = 400;   // 400 normal, 600 and above bold
  bool wrap = false;            // break between words at max_width
  float max_width_px = 1.0e6F;  // the layout box's width
  bool centre_lines = false;    // each line centred in the layout box
};

// The ink of the laid-out text: its box relative to the layout's top-left
// corner, and one coverage byte (0 none, 255 full) a pixel of that box, rows
// top first.
struct TextRaster {
  std::int32_t ink_left = 0;
  std::int32_t ink_top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> coverage;
};

// A text without ink (empty, spaces only) gives a raster of no pixels.
core::Result<TextRaster> rasterize_text(const TextRasterRequest& request);

}  // namespace platform
