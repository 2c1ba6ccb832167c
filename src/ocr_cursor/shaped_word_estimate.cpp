#include "src/ocr_cursor/shaped_word_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>

#include "src/core/utf.h"
#include "src/ocr_geometry/spatial_text_layout.h"
#include "src/platform/text_shaping.h"

namespace velquist_lib::ocr_cursor {

namespace {

using commands::ocr_shared::OcrWordBox;

constexpr double max_refined_pixels = 1000000;
constexpr int ink_difference = 48;

bool holds_white_space(std::string_view text) {
  const std::u16string units = core::utf8_to_utf16(text);
  for (char16_t unit : units)
    if (ocr_geometry::is_unicode_white_space(unit)) return true;
  return false;
}

std::uint32_t clamp_to_u32(double v) {
  return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0));
}

}  // namespace

std::optional<ShapedTextMeasure> measure_text_with_directwrite(std::string_view text) {
  auto line = platform::measure_text_line(text);
  if (!line) return std::nullopt;
  ShapedTextMeasure out;
  out.font_size = line->font_size;
  out.ink_height = line->ink_height;
  out.ink_width = line->ink_width;
  out.columns.reserve(line->clusters.size());
  for (const platform::ShapedCluster& c : line->clusters)
    out.columns.push_back(TextColumn{c.start_utf16, c.end_utf16, c.left, c.right});
  return out;
}

std::optional<ShapedTextMeasure> shaped_estimate_for_word(const OcrWordBox& w,
                                                          std::uint32_t image_width,
                                                          std::uint32_t image_height,
                                                          TextMeasurer measure) {
  if (measure == nullptr) return std::nullopt;
  if (w.text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.width) ||
      !std::isfinite(w.height) || w.x < 0 || w.y < 0 || !(w.height > 0) || !(w.height < w.width) ||
      w.x + w.width > float(image_width) || w.y + w.height > float(image_height))
    return std::nullopt;
  std::optional<ShapedTextMeasure> m = measure(w.text);
  if (!m || m->columns.empty() || !(m->ink_height > 0) || !(m->ink_width > 0)) return std::nullopt;
  // A text whose laid-out shape plainly differs from its box's is not the box's text.
  const float ratio = (w.width / w.height) / (m->ink_width / m->ink_height);
  if (!(ratio >= 0.5f && ratio <= 2.0f)) return std::nullopt;
  return m;
}

std::optional<std::vector<TextColumn>> refine_columns_with_pixels(
    const OcrWordBox& w, const ShapedTextMeasure& measure, const image_codec::RgbaImage& image) {
  if (measure.columns.size() < 2) return std::nullopt;
  if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.width) ||
      !std::isfinite(w.height) || w.x < 0 || w.y < 0 || w.width < 2.0f || w.height < 3.0f ||
      w.x + w.width > float(image.width) || w.y + w.height > float(image.height) ||
      holds_white_space(w.text) || !(measure.ink_width > 0))
    return std::nullopt;
  if (!image_codec::rgba_buffer_fits(image.width, image.height, image.pixels.size()))
    return std::nullopt;
  const std::uint32_t x0 = clamp_to_u32(std::floor(double(w.x)));
  const std::uint32_t y0 = clamp_to_u32(std::floor(double(w.y)));
  const std::uint32_t x1 =
      std::min(clamp_to_u32(std::ceil(double(w.x) + double(w.width))), image.width);
  const std::uint32_t y1 =
      std::min(clamp_to_u32(std::ceil(double(w.y) + double(w.height))), image.height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  const std::uint32_t box_width = x1 - x0, box_height = y1 - y0;
  if (double(box_width) * double(box_height) > max_refined_pixels) return std::nullopt;
  auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    return &image.pixels[(std::size_t(y) * image.width + x) * 4];  // R, G, B, A
  };

  // The background: the fullest of 4096 colour bins, a third of the box at least.
  std::array<std::uint32_t, 4096> bins{};
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = pixel(x, y);
      ++bins[(std::size_t(p[2] >> 4) << 8) | (std::size_t(p[1] >> 4) << 4) | (p[0] >> 4)];
    }
  }
  std::size_t fullest = 0;
  for (std::size_t i = 1; i < bins.size(); ++i)
    if (bins[i] >= bins[fullest]) fullest = i;
  if (std::uint64_t(bins[fullest]) * 3 < std::uint64_t(box_width) * box_height) return std::nullopt;
  const int background_b = int(((fullest >> 8) & 0xF) << 4) | 8;
  const int background_g = int(((fullest >> 4) & 0xF) << 4) | 8;
  const int background_r = int((fullest & 0xF) << 4) | 8;
  auto ink = [&](const std::uint8_t* p) {
    return std::abs(p[2] - background_b) >= ink_difference ||
           std::abs(p[1] - background_g) >= ink_difference ||
           std::abs(p[0] - background_r) >= ink_difference;
  };

  // Ink per column, rows of 80 % ink or more (a rule, an underline) left out.
  std::vector<std::uint32_t> profile(box_width, 0);
  std::vector<std::uint8_t> row_ink(box_width, 0);
  for (std::uint32_t y = y0; y < y1; ++y) {
    std::uint32_t count = 0;
    for (std::uint32_t x = x0; x < x1; ++x) {
      row_ink[x - x0] = ink(pixel(x, y)) ? 1 : 0;
      count += row_ink[x - x0];
    }
    if (std::uint64_t(count) * 5 >= std::uint64_t(box_width) * 4) continue;
    for (std::uint32_t i = 0; i < box_width; ++i) profile[i] += row_ink[i];
  }
  const std::uint32_t highest = *std::max_element(profile.begin(), profile.end());
  const std::uint32_t threshold = std::max<std::uint32_t>(2, highest / 6);
  struct Segment {
    std::uint32_t start, end;
  };
  std::vector<Segment> segments;
  for (std::uint32_t i = 0; i < box_width; ++i) {
    if (profile[i] < threshold) continue;
    if (!segments.empty() && segments.back().end == i) {
      segments.back().end = i + 1;
    } else {
      segments.push_back(Segment{i, i + 1});
    }
  }
  if (segments.size() != measure.columns.size()) return std::nullopt;

  std::vector<TextColumn> refined = measure.columns;
  for (std::size_t i = 0; i < refined.size(); ++i) {
    const TextColumn& c = measure.columns[i];
    const float share = (c.right - c.left) / measure.ink_width;
    if (!(share > 0)) return std::nullopt;
    const float seen = float(segments[i].end - segments[i].start) / w.width;
    const float ratio = seen / share;
    if (!(ratio >= 0.25f && ratio <= 4.0f)) return std::nullopt;
    refined[i].left =
        std::clamp((float(x0 + segments[i].start) - w.x) / w.width, 0.0f, 1.0f) * measure.ink_width;
    refined[i].right =
        std::clamp((float(x0 + segments[i].end) - w.x) / w.width, 0.0f, 1.0f) * measure.ink_width;
  }
  return refined;
}

std::optional<std::uint64_t> column_offset_at(const std::vector<TextColumn>& columns,
                                              float measured_width, const OcrWordBox& w, float x) {
  if (columns.empty()) return std::nullopt;
  if (columns.size() == 1) return columns.front().start_utf16;
  const float t = std::clamp((x - w.x) / w.width, 0.0f, 1.0f) * measured_width;
  const TextColumn* best = nullptr;
  float best_distance = 0;
  for (const TextColumn& c : columns) {
    const float d = std::max({c.left - t, t - c.right, 0.0f});
    if (!best || std::strong_order(d, best_distance) < 0) {
      best = &c;
      best_distance = d;
    }
  }
  return best->start_utf16;
}

}  // namespace velquist_lib::ocr_cursor
