#include "src/platform/standin/desktop/drawn_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "src/core/utf.h"
#include "src/platform/standin/desktop/control_ops.h"

namespace platform::standin {

namespace {

const char* font_file(DrawnFont font) {
  switch (font) {
    case DrawnFont::sans:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    case DrawnFont::serif:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    case DrawnFont::mono:
      return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    case DrawnFont::cjk:
      return "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
  }
  return "";
}

// One FreeType library and a face per font, behind one lock: FreeType faces
// are not safe across threads.
class Faces {
 public:
  core::Result<FT_Face> face(DrawnFont font) {
    if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return core::fail("FreeType did not initialise");
    }
    auto it = faces_.find(font);
    if (it != faces_.end()) return it->second;
    const std::string path = font_file(font);
    FT_Face face = nullptr;
    if (FT_New_Face(library_, path.c_str(), 0, &face) != 0) {
      return core::fail("FreeType could not open " + path +
                        " (fonts-dejavu-core, fonts-wqy-zenhei)");
    }
    faces_[font] = face;
    return face;
  }

 private:
  FT_Library library_ = nullptr;
  std::map<DrawnFont, FT_Face> faces_;
};

std::mutex faces_mutex;
Faces faces;

bool is_cjk(char32_t code) {
  return (code >= 0x2E80 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF) ||
         (code >= 0xFF00 && code <= 0xFFEF) || (code >= 0x20000 && code <= 0x3FFFF);
}

std::u32string code_points(std::string_view utf8) {
  const std::u16string units = core::utf8_to_utf16(utf8);
  std::u32string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size()) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    out.push_back(code);
  }
  return out;
}

void blend(BgraImage& target, int x, int y, std::uint8_t coverage, std::uint32_t argb) {
  if (coverage == 0) return;
  std::uint8_t* at = target.row(y) + static_cast<std::size_t>(x) * 4;
  const std::array<unsigned, 3> colour{argb & 0xFFu, (argb >> 8) & 0xFFu, (argb >> 16) & 0xFFu};
  for (int k = 0; k < 3; ++k) {
    at[k] =
        static_cast<std::uint8_t>((colour[k] * coverage + at[k] * (255u - coverage) + 127u) / 255u);
  }
  at[3] = 0xFF;
}

// Lays out one run; paints it into `target` when given.
core::Status draw_run(FT_Face face, const DrawnTextRun& run, std::size_t run_index,
                      BgraImage* target, Point client_origin, Rect clip,
                      std::vector<DrawnWord>& words) {
  if (run.pixel_size < 4 || run.pixel_size > 400)
    return core::fail("drawn text pixel size must be 4 to 400");
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(run.pixel_size)) != 0) {
    return core::fail("FreeType refused the pixel size");
  }
  const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
  const int line_height = static_cast<int>(face->size->metrics.height >> 6);
  const std::u32string text = code_points(run.text);
  std::size_t line = 0;
  int pen_x = run.origin.x;
  int baseline = run.origin.y + ascender;
  DrawnWord word;
  bool in_word = false;
  auto finish_word = [&] {
    if (in_word && !word.rect.empty()) words.push_back(word);
    in_word = false;
  };
  for (char32_t code : text) {
    if (code == U'\n') {
      finish_word();
      ++line;
      pen_x = run.origin.x;
      baseline += line_height;
      continue;
    }
    if (code == U' ' || code == U'\t' || is_cjk(code)) finish_word();
    if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot glyph = face->glyph;
    const int left = pen_x + glyph->bitmap_left;
    const int top = baseline - glyph->bitmap_top;
    const Rect ink{left, top, left + static_cast<int>(glyph->bitmap.width),
                   top + static_cast<int>(glyph->bitmap.rows)};
    pen_x += static_cast<int>(glyph->advance.x >> 6);
    if (code == U' ' || code == U'\t') continue;
    if (!in_word) {
      word = DrawnWord{{}, run_index, line, Rect{}};
      in_word = true;
    }
    core::append_utf8(word.text, code);
    word.rect = union_rects(word.rect, ink);
    if (target != nullptr) {
      const Rect bounds = intersect_rects(clip, Rect{0, 0, target->width, target->height});
      for (unsigned r = 0; r < glyph->bitmap.rows; ++r) {
        const int y = client_origin.y + top + static_cast<int>(r);
        if (y < bounds.top || y >= bounds.bottom) continue;
        const unsigned char* source =
            glyph->bitmap.buffer + static_cast<std::ptrdiff_t>(r) * glyph->bitmap.pitch;
        for (unsigned c = 0; c < glyph->bitmap.width; ++c) {
          const int x = client_origin.x + left + static_cast<int>(c);
          if (x < bounds.left || x >= bounds.right) continue;
          blend(*target, x, y, source[c], run.argb);
        }
      }
    }
    if (is_cjk(code)) finish_word();
  }
  finish_word();
  return {};
}

}  // namespace

core::Result<std::vector<DrawnWord>> draw_text_runs(const std::vector<DrawnTextRun>& runs,
                                                    BgraImage* target, Point client_origin,
                                                    Rect clip) {
  std::lock_guard lock(faces_mutex);
  std::vector<DrawnWord> words;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    FT_Face face = TRY(faces.face(runs[i].font));
    TRY(draw_run(face, runs[i], i, target, client_origin, clip, words));
  }
  return words;
}

core::Result<DrawnTextRun> drawn_text_run_from_json(const core::Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_argument("drawnText").error());
  const core::Json::object_t& fields = value.get_ref<const core::Json::object_t&>();
  auto member = [&](const char* key) -> const core::Json* {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
  };
  DrawnTextRun run;
  const core::Json* text = member("text");
  if (text == nullptr || !text->is_string())
    return std::unexpected(invalid_argument("drawnText.text").error());
  run.text = text->get<std::string>();
  if (const core::Json* font = member("font")) {
    static const std::map<std::string, DrawnFont> names{{"sans", DrawnFont::sans},
                                                        {"serif", DrawnFont::serif},
                                                        {"mono", DrawnFont::mono},
                                                        {"cjk", DrawnFont::cjk}};
    if (!font->is_string()) return std::unexpected(invalid_argument("drawnText.font").error());
    auto named = names.find(font->get<std::string>());
    if (named == names.end()) return std::unexpected(invalid_argument("drawnText.font").error());
    run.font = named->second;
  }
  if (const core::Json* size = member("pixelSize")) {
    if (!size->is_number_unsigned())
      return std::unexpected(invalid_argument("drawnText.pixelSize").error());
    run.pixel_size = static_cast<int>(std::min<std::uint64_t>(size->get<std::uint64_t>(), 100000));
  }
  for (auto [key, field] : {std::pair{"x", &run.origin.x}, std::pair{"y", &run.origin.y}}) {
    if (const core::Json* at = member(key)) {
      if (!at->is_number_integer())
        return std::unexpected(invalid_argument(std::string("drawnText.") + key).error());
      *field = at->get<std::int32_t>();
    }
  }
  if (const core::Json* colour = member("argb")) {
    if (!colour->is_number_unsigned())
      return std::unexpected(invalid_argument("drawnText.argb").error());
    run.argb = colour->get<std::uint32_t>();
  }
  return run;
}

core::Json to_json(const DrawnWord& word) {
  return core::Json{{"text", word.text},
                    {"run", word.run},
                    {"line", word.line},
                    {"rect",
                     {{"left", word.rect.left},
                      {"top", word.rect.top},
                      {"right", word.rect.right},
                      {"bottom", word.rect.bottom}}}};
}

}  // namespace platform::standin
