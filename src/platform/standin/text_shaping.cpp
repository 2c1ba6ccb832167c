#include "src/platform/text_shaping.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

#include "src/core/utf.h"

namespace platform {

namespace {

constexpr float font_size_px = 64;

constexpr std::array<const char*, 2> face_candidates{
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};

// FreeType faces are not safe across threads.
std::mutex face_mutex;
FT_Library shaping_library = nullptr;
FT_Face face = nullptr;

core::Result<FT_Face> shaping_face() {
  if (shaping_library == nullptr && FT_Init_FreeType(&shaping_library) != 0) {
    shaping_library = nullptr;
    return core::fail("FreeType did not initialise");
  }
  if (face != nullptr) return face;
  for (const char* path : face_candidates) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) continue;
    if (FT_New_Face(shaping_library, path, 0, &face) != 0) {
      face = nullptr;
      return core::fail(std::string("FreeType could not open ") + path);
    }
    return face;
  }
  return core::fail("DejaVu Sans is not installed (fonts-dejavu-core)");
}

struct CodePoint {
  char32_t value = 0;
  std::uint64_t start = 0;  // UTF-16 offset
  std::uint64_t end = 0;
};

std::vector<CodePoint> code_points(std::u16string_view text) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    const std::size_t start = i;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(CodePoint{unit, start, i + 1});
  }
  return out;
}

bool breaks_line(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// Hebrew, Arabic, Syriac, Thaana, NKo and their presentation forms: laid
// out right to left.
bool right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

}  // namespace

core::Result<ShapedLine> measure_text_line(std::string_view utf8) {
  const std::u16string text = core::utf8_to_utf16(utf8);
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    return core::fail("text is too long to lay out");
  const std::vector<CodePoint> points = code_points(text);

  std::lock_guard lock(face_mutex);
  FT_Face f = TRY(shaping_face());
  if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(font_size_px)) != 0)
    return core::fail("FreeType refused the text size");
  const float ascender = static_cast<float>(f->size->metrics.ascender) / 64.0f;

  struct Placed {
    CodePoint point;
    float pen = 0;
    float advance = 0;
  };
  std::vector<Placed> placed;
  float pen = 0;
  float ink_left = std::numeric_limits<float>::infinity();
  float ink_right = -ink_left, ink_top = ink_left, ink_bottom = -ink_left;
  bool one_line = true;
  bool left_to_right = true;
  for (const CodePoint& point : points) {
    if (breaks_line(point.value)) one_line = false;
    if (right_to_left(point.value)) left_to_right = false;
    if (FT_Load_Char(f, point.value, FT_LOAD_NO_HINTING) != 0)
      return core::fail("FreeType could not load a glyph");
    const FT_Glyph_Metrics& m = f->glyph->metrics;
    const float advance = static_cast<float>(f->glyph->advance.x) / 64.0f;
    if (m.width > 0 && m.height > 0) {
      const float left = pen + static_cast<float>(m.horiBearingX) / 64.0f;
      const float top = ascender - static_cast<float>(m.horiBearingY) / 64.0f;
      ink_left = std::min(ink_left, left);
      ink_right = std::max(ink_right, left + static_cast<float>(m.width) / 64.0f);
      ink_top = std::min(ink_top, top);
      ink_bottom = std::max(ink_bottom, top + static_cast<float>(m.height) / 64.0f);
    }
    placed.push_back(Placed{point, pen, advance});
    pen += advance;
  }
  ShapedLine line;
  line.font_size = font_size_px;
  line.ink_width = ink_right - ink_left;
  line.ink_height = ink_bottom - ink_top;
  if (!std::isfinite(line.ink_width) || !(line.ink_width > 0) || !std::isfinite(line.ink_height) ||
      !(line.ink_height > 0))
    return core::fail("the text has no ink to measure");
  if (!one_line || !left_to_right) return line;
  // A mark that does not advance belongs to the cluster before it.
  for (const Placed& p : placed) {
    if (!line.clusters.empty() && p.advance == 0) {
      line.clusters.back().end_utf16 = p.point.end;
      continue;
    }
    line.clusters.push_back(
        ShapedCluster{p.point.start, p.point.end, p.pen - ink_left, p.pen + p.advance - ink_left});
  }
  return line;
}

}  // namespace platform
