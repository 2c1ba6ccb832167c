#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "src/core/result.h"

// Lays a text out as one line in the system's UI font at 64 px, unwrapped,
// and says where each of its character clusters lies along the line, from
// the left edge of the line's ink. Callable from any thread.
// Windows: DirectWrite ("Segoe UI"); the stand-in: FreeType with DejaVu Sans.
namespace platform {

struct ShapedCluster {
  std::uint64_t start_utf16 = 0;  // relative to the text, end exclusive
  std::uint64_t end_utf16 = 0;
  float left = 0;  // from the ink box's left edge
  float right = 0;
};

struct ShapedLine {
  // In text order and contiguous; empty when the text does not lay out as
  // one left-to-right line (a line break, right-to-left script).
  std::vector<ShapedCluster> clusters;
  float font_size = 64;
  float ink_width = 0;
  float ink_height = 0;
};

// Fails when the text has no ink (empty, spaces only) or the layout fails.
core::Result<ShapedLine> measure_text_line(std::string_view utf8);

}  // namespace platform
