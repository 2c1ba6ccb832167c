#include "src/ocr_cursor/word_estimates.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "src/core/utf.h"

namespace velquist_lib::ocr_cursor {

namespace {

using commands::ocr_shared::OcrComposedSpan;

constexpr float run_gap_factor = 1.5f;
constexpr float side_tolerance = 0.75f;
constexpr float row_tolerance = 0.45f;
// The largest float below 1, so an offset never reaches the word's length.
constexpr float below_one = 0.99999988f;

bool finite_rect(const LogicalRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && r.width > 0 && r.height > 0;
}

// The upper of the two middle values for an even count.
float median_height(const WordRun& run) {
  std::vector<float> heights;
  heights.reserve(run.size());
  for (const WordInLine& w : run) heights.push_back(w.box->height);
  std::stable_sort(heights.begin(), heights.end());
  return heights[heights.size() / 2];
}

float gap_outside(float lo, float hi, float v) {
  return v < lo ? lo - v : (v > hi ? v - hi : 0.0f);
}

std::vector<WordInLine> ordered_by_left_edge(std::vector<WordInLine> words) {
  std::stable_sort(words.begin(), words.end(),
                   [](const WordInLine& a, const WordInLine& b) { return a.box->x < b.box->x; });
  return words;
}

LogicalRect union_of(const LogicalRect& a, const LogicalRect& b) {
  const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const double right = std::max(a.x + a.width, b.x + b.width);
  const double bottom = std::max(a.y + a.height, b.y + b.height);
  return LogicalRect{left, top, right - left, bottom - top};
}

}  // namespace

bool valid_word_box(const OcrWordBox& b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && b.width > 0 &&
         std::isfinite(b.height) && b.height > 0;
}

std::vector<WordRun> split_words_into_runs(const std::vector<WordInLine>& ordered) {
  std::vector<WordRun> runs;
  for (const WordInLine& word : ordered) {
    if (!runs.empty()) {
      const OcrWordBox& previous = *runs.back().back().box;
      const float gap = std::max(0.0f, word.box->x - (previous.x + previous.width));
      if (gap <= run_gap_factor * std::min(previous.height, word.box->height)) {
        runs.back().push_back(word);
        continue;
      }
    }
    runs.push_back(WordRun{word});
  }
  return runs;
}

std::optional<NearbyRunWord> find_nearby_run_word(const std::vector<OcrLine>& lines, float x,
                                                  float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  std::vector<NearbyRunWord> candidates;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::vector<WordInLine> words;
    for (std::size_t w = 0; w < lines[l].size(); ++w) {
      if (valid_word_box(lines[l][w])) words.push_back(WordInLine{l, w, &lines[l][w]});
    }
    for (const WordRun& run : split_words_into_runs(ordered_by_left_edge(std::move(words)))) {
      const float h = median_height(run);
      const float left = run.front().box->x;
      const float right = run.back().box->x + run.back().box->width;
      float top = run.front().box->y, bottom = top + run.front().box->height;
      for (const WordInLine& w : run) {
        top = std::min(top, w.box->y);
        bottom = std::max(bottom, w.box->y + w.box->height);
      }
      if (x < left - side_tolerance * h || x > right + side_tolerance * h ||
          y < top - row_tolerance * h || y > bottom + row_tolerance * h)
        continue;
      for (const WordInLine& w : run) {
        const float dx = gap_outside(w.box->x, w.box->x + w.box->width, x);
        const float dy = gap_outside(w.box->y, w.box->y + w.box->height, y);
        candidates.push_back(NearbyRunWord{w.line, w.word, std::hypot(dx, dy)});
      }
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const NearbyRunWord& a, const NearbyRunWord& b) {
                     return std::strong_order(a.distance, b.distance) < 0;
                   });
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

std::uint64_t proportional_anchor_utf16(const OcrWordBox& box, float x, std::uint64_t length16) {
  if (length16 < 2 || !(box.width > 0)) return 0;
  const float r = std::clamp((x - box.x) / box.width, 0.0f, below_one);
  const float product = r * static_cast<float>(length16);
  if (!(product > 0)) return 0;
  return static_cast<std::uint64_t>(std::floor(product));
}

OcrWordBox flow_relative_box(const OcrWordBox& b, WritingLayout layout) {
  if (layout == WritingLayout::horizontal) return b;
  OcrWordBox out = b;
  out.x = b.y;
  out.y = layout == WritingLayout::vertical_rl ? -b.x - b.width : b.x;
  out.width = b.height;
  out.height = b.width;
  return out;
}

std::vector<std::vector<std::size_t>> group_boxes_into_lines(const std::vector<OcrWordBox>& boxes,
                                                             WritingLayout layout) {
  struct Flow {
    double inline_start, block_start, block_size;
    double centre() const { return block_start + block_size * 0.5; }
  };
  std::vector<Flow> flow;
  flow.reserve(boxes.size());
  for (const OcrWordBox& b : boxes) {
    const double block =
        layout == WritingLayout::vertical_rl ? -(double(b.x) + double(b.width)) : double(b.x);
    flow.push_back(Flow{double(b.y), block, double(b.width)});
  }
  std::vector<std::size_t> order(boxes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto by_centre = std::strong_order(flow[a].centre(), flow[b].centre());
    return by_centre != 0 ? by_centre < 0
                          : std::strong_order(flow[a].inline_start, flow[b].inline_start) < 0;
  });
  std::vector<std::vector<std::size_t>> lines;
  for (std::size_t i : order) {
    std::optional<std::size_t> best;
    double best_distance = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const Flow& first = flow[lines[l].front()];
      const double distance = std::abs(flow[i].centre() - first.centre());
      if (distance > std::min(flow[i].block_size, first.block_size) * 0.5) continue;
      if (!best || distance < best_distance) {
        best = l;
        best_distance = distance;
      }
    }
    if (best) {
      lines[*best].push_back(i);
    } else {
      lines.push_back({i});
    }
  }
  for (auto& line : lines) {
    std::stable_sort(line.begin(), line.end(), [&](std::size_t a, std::size_t b) {
      return std::strong_order(flow[a].inline_start, flow[b].inline_start) < 0;
    });
  }
  return lines;
}

std::optional<DesktopRect> word_box_to_fragment(const OcrWordBox& b, const LayoutContext& c) {
  const LogicalRect r{double(b.x) / c.scale + c.origin_x, double(b.y) / c.scale + c.origin_y,
                      double(b.width) / c.scale, double(b.height) / c.scale};
  if (!finite_rect(r)) return std::nullopt;
  return DesktopRect{c.display_id, r};
}

std::optional<DesktopRect> proportional_subrange_fragment(const OcrWordBox& word,
                                                          std::uint64_t start, std::uint64_t end,
                                                          const LayoutContext& c) {
  // Horizontal words of the box-checked road are cut only where they were measured.
  if (c.box_checked_shaped_estimate && c.writing_layout == WritingLayout::horizontal)
    return std::nullopt;
  const std::uint64_t n = core::utf16_length(word.text);
  if (end <= start || n == 0) return std::nullopt;
  std::optional<DesktopRect> fragment = word_box_to_fragment(word, c);
  if (!fragment) return std::nullopt;
  const double offset = double(start) / double(n), share = double(end - start) / double(n);
  LogicalRect& r = fragment->global_logical;
  if (c.writing_layout != WritingLayout::horizontal && word.width < word.height) {
    r.y += offset * r.height;
    r.height *= share;
  } else {
    r.x += offset * r.width;
    r.width *= share;
  }
  if (!finite_rect(r)) return std::nullopt;
  return fragment;
}

std::optional<DesktopRect> refined_subrange_fragment(const OcrWordBox& word, std::uint64_t start,
                                                     std::uint64_t end,
                                                     const ShapedTextMeasure& measure,
                                                     const LayoutContext& c) {
  if (end <= start || !(measure.ink_width > 0)) return std::nullopt;
  std::optional<float> left, right;
  for (const TextColumn& column : measure.columns) {
    if (!(column.start_utf16 < end && start < column.end_utf16)) continue;
    left = left ? std::min(*left, column.left) : column.left;
    right = right ? std::max(*right, column.right) : column.right;
  }
  if (!left) return std::nullopt;
  const double f0 = double(std::clamp(*left / measure.ink_width, 0.0f, 1.0f));
  const double f1 = double(std::clamp(*right / measure.ink_width, 0.0f, 1.0f));
  if (!(f1 > f0)) return std::nullopt;
  std::optional<DesktopRect> fragment = word_box_to_fragment(word, c);
  if (!fragment) return std::nullopt;
  LogicalRect& r = fragment->global_logical;
  r.x += f0 * r.width;
  r.width *= f1 - f0;
  if (!finite_rect(r)) return std::nullopt;
  return fragment;
}

LogicalRect compute_padding_bounds(const LayoutContext& c, const std::vector<OcrLine>& lines,
                                   const TextLocations& locations, std::size_t line,
                                   std::size_t word, const OcrWordBox& w, std::uint64_t start,
                                   std::uint64_t end) {
  const float word_right = w.x + w.width, word_bottom = w.y + w.height;
  float left = std::min(w.x, 0.0f), top = std::min(w.y, 0.0f);
  float right = std::max(word_right, float(c.image_width));
  float bottom = std::max(word_bottom, float(c.image_height));
  auto horizontal = [&](const OcrWordBox& b) {
    if (b.x + b.width <= w.x) {
      left = std::max(left, b.x + b.width);
    } else if (b.x >= word_right) {
      right = std::min(right, b.x);
    } else {
      if (b.x < w.x) left = w.x;
      if (b.x + b.width > word_right) right = word_right;
    }
  };
  auto vertical = [&](const OcrWordBox& b) {
    if (b.y + b.height <= w.y) {
      top = std::max(top, b.y + b.height);
    } else if (b.y >= word_bottom) {
      bottom = std::min(bottom, b.y);
    } else {
      if (b.y < w.y) top = w.y;
      if (b.y + b.height > word_bottom) bottom = word_bottom;
    }
  };
  for (std::size_t l = 0; l < locations.size() && l < lines.size(); ++l) {
    for (std::size_t k = 0; k < locations[l].size() && k < lines[l].size(); ++k) {
      const std::u16string text16 = core::utf8_to_utf16(lines[l][k].text);
      for (const CursorTextLocation& at : locations[l][k]) {
        if (at.length_utf16 > std::numeric_limits<std::uint64_t>::max() - at.start_utf16 ||
            at.start_utf16 + at.length_utf16 > text16.size())
          continue;
        const std::uint64_t at_end = at.start_utf16 + at.length_utf16;
        // The selected part itself is no neighbour.
        if (l == line && k == word && at.start_utf16 < end && start < at_end) continue;
        const std::string part = core::utf16_to_utf8_lossy(
            std::u16string_view(text16).substr(at.start_utf16, at.length_utf16));
        if (std::all_of(part.begin(), part.end(),
                        [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }))
          continue;
        const OcrWordBox& b = at.bounds;
        if (!valid_word_box(b) || !std::isfinite(b.y)) continue;
        const float hgap = std::max(w.x - (b.x + b.width), b.x - word_right);
        const float vgap = std::max(w.y - (b.y + b.height), b.y - word_bottom);
        if (vgap < 0 && hgap >= 0) {
          horizontal(b);
        } else if (vgap < 0 && hgap < 0) {
          horizontal(b);
          vertical(b);
        } else if (vgap >= 0 && hgap < 0) {
          vertical(b);
        } else if (hgap >= vgap) {
          horizontal(b);
        } else {
          vertical(b);
        }
      }
    }
  }
  return LogicalRect{double(left) / c.scale + c.origin_x, double(top) / c.scale + c.origin_y,
                     double(right - left) / c.scale, double(bottom - top) / c.scale};
}

std::optional<CursorTextGeometry> build_selection_geometry(
    const ocr_geometry::TextSpan& span, const std::vector<OcrComposedSpan>& map,
    const std::vector<OcrLine>& lines, const LayoutContext& context,
    std::optional<std::pair<std::size_t, std::size_t>> anchor_word, BoundaryFidelity boundary,
    const ShapedTextMeasure* columns) {
  if (span.length_utf16 > std::numeric_limits<std::uint64_t>::max() - span.start_utf16)
    return std::nullopt;
  const std::uint64_t start = span.start_utf16, end = span.start_utf16 + span.length_utf16;
  std::vector<const OcrComposedSpan*> touched;
  for (const OcrComposedSpan& entry : map) {
    const std::uint64_t entry_end = entry.start_utf16 + entry.len_utf16;
    if (entry.start_utf16 < end && start < entry_end && entry.line_index < lines.size() &&
        entry.word_index < lines[entry.line_index].size())
      touched.push_back(&entry);
  }
  if (touched.empty()) return std::nullopt;
  if (anchor_word && std::none_of(touched.begin(), touched.end(), [&](const OcrComposedSpan* e) {
        return e->line_index == anchor_word->first && e->word_index == anchor_word->second;
      }))
    return std::nullopt;

  CursorTextGeometry g;
  g.recognized_text = span.text;
  g.query_text = span.normalized_text;
  g.writing_layout = context.writing_layout;
  g.boundary = boundary;

  const OcrComposedSpan& first = *touched.front();
  const std::uint64_t first_end = first.start_utf16 + first.len_utf16;
  const bool part_of_one_word =
      touched.size() == 1 && (first.start_utf16 < start || first_end > end);
  // A cut needs an estimate of where the word's letters lie; the box-checked
  // road of horizontal text has none without a shaped measure.
  const bool cut_allowed =
      !context.shaped_estimate_disabled &&
      !(columns == nullptr && context.writing_layout == WritingLayout::horizontal &&
        context.box_checked_shaped_estimate);
  if (part_of_one_word && cut_allowed) {
    const OcrWordBox& word = lines[first.line_index][first.word_index];
    const std::uint64_t a = std::max(start, std::uint64_t(first.start_utf16)) - first.start_utf16;
    const std::uint64_t b = std::min(end, first_end) - first.start_utf16;
    std::optional<DesktopRect> cut;
    if (columns != nullptr) cut = refined_subrange_fragment(word, a, b, *columns, context);
    g.geometry = GeometryFidelity::shaped_subrange;
    if (!cut) {
      cut = proportional_subrange_fragment(word, a, b, context);
      g.geometry = GeometryFidelity::proportional_subrange;
    }
    if (!cut) return std::nullopt;
    g.highlight_fragments.push_back(HighlightFragment{cut->display_id, cut->global_logical, {}});
    g.fragments.push_back(std::move(*cut));
    return g;
  }

  // Whole words, grouped by line, one highlight per run of each line.
  std::size_t i = 0;
  bool all_inside = true;
  while (i < touched.size()) {
    const std::size_t line = touched[i]->line_index;
    std::vector<WordInLine> words;
    std::vector<OcrWordBox> flow;
    flow.reserve(touched.size());
    for (; i < touched.size() && touched[i]->line_index == line; ++i) {
      const OcrComposedSpan& e = *touched[i];
      if (e.start_utf16 < start || e.start_utf16 + e.len_utf16 > end) all_inside = false;
      const OcrWordBox& box = lines[line][e.word_index];
      std::optional<DesktopRect> fragment = word_box_to_fragment(box, context);
      if (!fragment) return std::nullopt;
      g.fragments.push_back(std::move(*fragment));
      flow.push_back(flow_relative_box(box, context.writing_layout));
    }
    const std::size_t first_fragment = g.fragments.size() - flow.size();
    for (std::size_t k = 0; k < flow.size(); ++k) words.push_back(WordInLine{line, k, &flow[k]});
    for (const WordRun& run : split_words_into_runs(ordered_by_left_edge(std::move(words)))) {
      const DesktopRect& seed = g.fragments[first_fragment + run.front().word];
      LogicalRect box = seed.global_logical;
      for (const WordInLine& w : run) {
        const DesktopRect& f = g.fragments[first_fragment + w.word];
        if (f.display_id == seed.display_id) box = union_of(box, f.global_logical);
      }
      g.highlight_fragments.push_back(HighlightFragment{seed.display_id, box, {}});
    }
  }
  g.geometry = context.shaped_estimate_disabled && all_inside ? GeometryFidelity::range_envelope
                                                              : GeometryFidelity::enclosing;
  return g;
}

}  // namespace velquist_lib::ocr_cursor
