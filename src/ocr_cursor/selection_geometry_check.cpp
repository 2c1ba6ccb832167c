#include "src/ocr_cursor/selection_geometry_check.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "src/ocr_cursor/blank_text.h"

namespace velquist_lib::ocr_cursor {

namespace {

constexpr double tolerance = 0.5;
constexpr std::size_t max_selection_fragments = 256;

bool sound_logical_rect(const LogicalRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && r.width > 0 && r.height > 0;
}

bool inside(const LogicalRect& inner, const LogicalRect& outer) {
  return inner.x >= outer.x - tolerance && inner.y >= outer.y - tolerance &&
         inner.x + inner.width <= outer.x + outer.width + tolerance &&
         inner.y + inner.height <= outer.y + outer.height + tolerance;
}

bool inside_any(const DesktopRect& inner, const std::vector<DesktopRect>& outer) {
  return std::any_of(outer.begin(), outer.end(), [&](const DesktopRect& o) {
    return o.display_id == inner.display_id && inside(inner.global_logical, o.global_logical);
  });
}

bool contains_point(const LogicalRect& r, const ocr_geometry::LogicalPoint& p) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

}  // namespace

SelectionGeometryCheck check_selection_geometry(const CursorTextGeometry& g) {
  if (blank_text(g.recognized_text) || blank_text(g.query_text))
    return SelectionGeometryCheck::blank_text;
  if (g.fragments.empty() || g.fragments.size() > max_selection_fragments ||
      g.highlight_fragments.empty() || g.highlight_fragments.size() > max_selection_fragments)
    return SelectionGeometryCheck::bad_count;
  for (const DesktopRect& f : g.fragments) {
    if (blank_text(f.display_id) || !sound_logical_rect(f.global_logical))
      return SelectionGeometryCheck::invalid_geometry;
  }
  for (const HighlightFragment& h : g.highlight_fragments) {
    if (blank_text(h.display_id) || !sound_logical_rect(h.global_logical))
      return SelectionGeometryCheck::invalid_geometry;
    if (h.padding_bounds &&
        (!sound_logical_rect(*h.padding_bounds) || !inside(h.global_logical, *h.padding_bounds)))
      return SelectionGeometryCheck::invalid_geometry;
  }
  std::vector<DesktopRect> highlights;
  highlights.reserve(g.highlight_fragments.size());
  for (const HighlightFragment& h : g.highlight_fragments)
    highlights.push_back(DesktopRect{h.display_id, h.global_logical});
  if (!fragments_within(g.fragments, highlights)) return SelectionGeometryCheck::unmatched;
  for (const DesktopRect& h : highlights) {
    const bool holds =
        std::any_of(g.fragments.begin(), g.fragments.end(), [&](const DesktopRect& f) {
          return f.display_id == h.display_id && inside(f.global_logical, h.global_logical);
        });
    if (!holds) return SelectionGeometryCheck::unmatched;
  }
  return SelectionGeometryCheck::valid;
}

bool fragments_within(const std::vector<DesktopRect>& inner,
                      const std::vector<DesktopRect>& outer) {
  return std::all_of(inner.begin(), inner.end(),
                     [&](const DesktopRect& f) { return inside_any(f, outer); });
}

bool validate_cursor_text_hit(const CursorOcrHit& hit) {
  if (blank_text(hit.target.id)) return false;
  if (blank_text(hit.anchor.display_id) || !std::isfinite(hit.anchor.global_logical.x) ||
      !std::isfinite(hit.anchor.global_logical.y))
    return false;
  const auto& word = hit.selections.word;
  const auto& sentence = hit.selections.sentence;
  if (!word && !sentence) return false;
  for (const auto* g : {&word, &sentence}) {
    if (*g && check_selection_geometry(**g) != SelectionGeometryCheck::valid) return false;
  }
  if (hit.source == CursorOcrHitSource::structured_accessibility) {
    const CursorTextGeometry& used = word ? *word : *sentence;
    const bool anchored =
        std::any_of(used.fragments.begin(), used.fragments.end(), [&](const DesktopRect& f) {
          return f.display_id == hit.anchor.display_id &&
                 contains_point(f.global_logical, hit.anchor.global_logical);
        });
    if (!anchored) return false;
  }
  if (word && sentence &&
      (sentence->recognized_text.find(word->recognized_text) == std::string::npos ||
       !fragments_within(word->fragments, sentence->fragments)))
    return false;
  return true;
}

}  // namespace velquist_lib::ocr_cursor
