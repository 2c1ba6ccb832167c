#include "src/platform/standin/text_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "src/core/utf.h"

namespace platform {

namespace {

constexpr std::array<const char*, 2> regular_candidates{
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};
constexpr std::array<const char*, 2> bold_candidates{
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
};

std::string first_existing(const std::array<const char*, 2>& candidates) {
  for (const char* candidate : candidates) {
    std::error_code ignored;
    if (std::filesystem::exists(candidate, ignored)) return candidate;
  }
  return {};
}

// FreeType faces are not safe across threads: one lock for both.
std::mutex faces_mutex;
FT_Library raster_library = nullptr;
FT_Face regular_face = nullptr;
FT_Face bold_face = nullptr;

core::Result<FT_Face> face_for(std::uint32_t weight) {
  if (raster_library == nullptr && FT_Init_FreeType(&raster_library) != 0) {
    raster_library = nullptr;
    return core::fail("FreeType did not initialise");
  }
  const bool bold = weight >= 600;
  FT_Face& face = bold ? bold_face : regular_face;
  if (face != nullptr) return face;
  const std::string path = first_existing(bold ? bold_candidates : regular_candidates);
  if (path.empty()) return core::fail("DejaVu Sans is not installed (fonts-dejavu-core)");
  if (FT_New_Face(raster_library, path.c_str(), 0, &face) != 0) {
    face = nullptr;
    return core::fail("FreeType could not open " + path);
  }
  return face;
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  const std::u16string wide = core::utf8_to_utf16(utf8);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = wide[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(unit);
  }
  return out;
}

std::int32_t advance_of(FT_Face face, char32_t code) {
  if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0) return 0;
  return static_cast<std::int32_t>(face->glyph->advance.x >> 6);
}

struct Line {
  std::u32string text;
  std::int32_t width = 0;
};

std::int32_t width_of(FT_Face face, std::u32string_view text) {
  std::int32_t width = 0;
  for (char32_t code : text) width += advance_of(face, code);
  return width;
}

// Greedy breaking between words; a word wider than the box stands alone.
std::vector<Line> break_lines(FT_Face face, const std::u32string& text, bool wrap,
                              float max_width) {
  std::vector<Line> lines;
  std::u32string paragraph;
  auto flush_paragraph = [&] {
    if (!wrap) {
      lines.push_back({paragraph, width_of(face, paragraph)});
      return;
    }
    Line line;
    std::size_t at = 0;
    while (at <= paragraph.size()) {
      std::size_t end = paragraph.find(U' ', at);
      if (end == std::u32string::npos) end = paragraph.size();
      const std::u32string word = paragraph.substr(at, end - at);
      const std::u32string joined = line.text.empty() ? word : line.text + U' ' + word;
      const std::int32_t joined_width = width_of(face, joined);
      if (!line.text.empty() && static_cast<float>(joined_width) > max_width) {
        lines.push_back(line);
        line = {word, width_of(face, word)};
      } else {
        line = {joined, joined_width};
      }
      at = end + 1;
    }
    lines.push_back(line);
  };
  for (char32_t code : text) {
    if (code == U'\n') {
      flush_paragraph();
      paragraph.clear();
    } else if (code != U'\r') {
      paragraph.push_back(code == U'\t' ? U' ' : code);
    }
  }
  flush_paragraph();
  return lines;
}

}  // namespace

core::Result<TextRaster> rasterize_text(const TextRasterRequest& request) {
  if (!(request.size_px > 0) || !std::isfinite(request.size_px) || request.size_px > 4096) {
    return core::fail("text size is out of range");
  }
  std::lock_guard lock(faces_mutex);
  FT_Face face = TRY(face_for(request.weight));
  const auto pixels = static_cast<FT_UInt>(std::lround(request.size_px));
  if (FT_Set_Pixel_Sizes(face, 0, std::max<FT_UInt>(pixels, 1)) != 0) {
    return core::fail("FreeType refused the text size");
  }
  const std::int32_t ascender = static_cast<std::int32_t>(face->size->metrics.ascender >> 6);
  const std::int32_t line_height = static_cast<std::int32_t>(face->size->metrics.height >> 6);
  const std::vector<Line> lines =
      break_lines(face, decode(request.text), request.wrap, request.max_width_px);

  // Each line's pen start; the canvas spans every line with room for glyphs
  // that reach past their advance.
  std::vector<std::int32_t> starts;
  std::int32_t left = 0;
  std::int32_t right = 0;
  for (const Line& line : lines) {
    std::int32_t start = 0;
    if (request.centre_lines && request.max_width_px < 1.0e6F) {
      start = static_cast<std::int32_t>(
          std::floor((request.max_width_px - static_cast<float>(line.width)) / 2));
    }
    starts.push_back(start);
    left = std::min(left, start);
    right = std::max(right, start + line.width);
  }
  const std::int32_t pad = line_height;
  const std::int32_t canvas_left = left - pad;
  const std::int32_t canvas_width = right - left + 2 * pad;
  const std::int32_t canvas_height = line_height * static_cast<std::int32_t>(lines.size()) + pad;
  if (canvas_width <= 0 || canvas_height <= 0 ||
      static_cast<std::int64_t>(canvas_width) * canvas_height > 64LL * 1024 * 1024) {
    return core::fail("text layout is too large");
  }
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(canvas_width) * canvas_height, 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::int32_t pen = starts[i] - canvas_left;
    const std::int32_t baseline = ascender + line_height * static_cast<std::int32_t>(i);
    for (char32_t code : lines[i].text) {
      if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot glyph = face->glyph;
      const FT_Bitmap& bitmap = glyph->bitmap;
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = baseline - glyph->bitmap_top + static_cast<int>(row);
        if (y < 0 || y >= canvas_height) continue;
        for (unsigned column = 0; column < bitmap.width; ++column) {
          const int x = pen + glyph->bitmap_left + static_cast<int>(column);
          if (x < 0 || x >= canvas_width) continue;
          std::uint8_t& at = canvas[static_cast<std::size_t>(y) * canvas_width + x];
          at = std::max(at, bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column]);
        }
      }
      pen += static_cast<std::int32_t>(glyph->advance.x >> 6);
    }
  }
  std::int32_t x0 = canvas_width;
  std::int32_t y0 = canvas_height;
  std::int32_t x1 = -1;
  std::int32_t y1 = -1;
  for (std::int32_t y = 0; y < canvas_height; ++y) {
    for (std::int32_t x = 0; x < canvas_width; ++x) {
      if (canvas[static_cast<std::size_t>(y) * canvas_width + x] == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < x0 || y1 < y0) return TextRaster{};
  TextRaster raster;
  raster.ink_left = x0 + canvas_left;
  raster.ink_top = y0;
  raster.width = x1 - x0 + 1;
  raster.height = y1 - y0 + 1;
  raster.coverage.resize(static_cast<std::size_t>(raster.width) * raster.height);
  for (std::int32_t y = 0; y < raster.height; ++y) {
    std::copy_n(canvas.begin() + static_cast<std::ptrdiff_t>(y0 + y) * canvas_width + x0,
                raster.width,
                raster.coverage.begin() + static_cast<std::ptrdiff_t>(y) * raster.width);
  }
  return raster;
}

}  // namespace platform
