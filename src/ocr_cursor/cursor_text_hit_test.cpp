#include "src/ocr_cursor/cursor_text_hit_test.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include "src/core/utf.h"
#include "src/ocr_cursor/cursor_text_hit_log.h"
#include "src/ocr_cursor/selection_geometry_check.h"
#include "src/ocr_cursor/sentence_rows.h"
#include "src/ocr_cursor/shaped_word_estimate.h"
#include "src/ocr_cursor/word_estimates.h"
#include "src/ocr_geometry/spatial_text_layout.h"

namespace velquist_lib::ocr_cursor {

namespace {

using commands::ocr_shared::OcrComposedSpan;
using commands::ocr_shared::OcrComposedText;
using ocr_geometry::TextGranularity;
using ocr_geometry::TextSpan;
using ocr_geometry::WordBoundarySource;

CursorTextOutcome invalid_hit_evidence() {
  return OutcomeFailed{CursorOcrFailureCode::invalid_evidence, {}};
}

bool contains(const OcrWordBox& b, float x, float y) {
  return b.x <= x && x <= b.x + b.width && b.y <= y && y <= b.y + b.height;
}

float normalized_distance_to_box_center(const OcrWordBox& b, float x, float y) {
  return std::hypot((x - (b.x + b.width * 0.5f)) / b.width,
                    (y - (b.y + b.height * 0.5f)) / b.height);
}

float gap(float lo, float size, float v) {
  return v < lo ? lo - v : (v > lo + size ? v - (lo + size) : 0.0f);
}

BoxValues values_of(const OcrWordBox& b) {
  return BoxValues{b.x, b.y, b.width, b.height};
}

// Words that carry no text are no evidence; lines left empty go, with their locations.
void drop_blank_words(CursorHitTestInput& input) {
  std::vector<commands::ocr_shared::OcrLine> lines;
  std::vector<std::vector<std::vector<CursorTextLocation>>> locations;
  for (std::size_t l = 0; l < input.lines.size(); ++l) {
    commands::ocr_shared::OcrLine line;
    std::vector<std::vector<CursorTextLocation>> line_locations;
    for (std::size_t w = 0; w < input.lines[l].size(); ++w) {
      if (ocr_geometry::is_blank_text(input.lines[l][w].text)) continue;
      line.push_back(std::move(input.lines[l][w]));
      const bool located = l < input.text_locations.size() && w < input.text_locations[l].size();
      line_locations.push_back(located ? std::move(input.text_locations[l][w])
                                       : std::vector<CursorTextLocation>{});
    }
    if (line.empty()) continue;
    lines.push_back(std::move(line));
    locations.push_back(std::move(line_locations));
  }
  input.lines = std::move(lines);
  input.text_locations = std::move(locations);
}

// Vertical text is read by columns, whatever lines the recogniser reported.
void regroup_into_columns(CursorHitTestInput& input) {
  if (input.writing_layout == WritingLayout::horizontal) return;
  std::vector<OcrWordBox> words;
  std::vector<std::vector<CursorTextLocation>> locations;
  for (std::size_t l = 0; l < input.lines.size(); ++l) {
    for (std::size_t w = 0; w < input.lines[l].size(); ++w) {
      words.push_back(std::move(input.lines[l][w]));
      locations.push_back(std::move(input.text_locations[l][w]));
    }
  }
  input.lines.clear();
  input.text_locations.clear();
  for (const std::vector<std::size_t>& column :
       group_boxes_into_lines(words, input.writing_layout)) {
    input.lines.emplace_back();
    input.text_locations.emplace_back();
    for (std::size_t i : column) {
      input.lines.back().push_back(words[i]);
      input.text_locations.back().push_back(locations[i]);
    }
  }
}

struct Anchor {
  std::size_t line = 0;
  std::size_t word = 0;
  std::string_view mode;
  std::size_t containing = 0;
};

std::optional<Anchor> pick_anchor(const CursorHitTestInput& in) {
  const float cx = in.cursor_in_image.x, cy = in.cursor_in_image.y;
  std::optional<Anchor> best;
  float best_distance = 0;
  std::size_t containing = 0;
  for (std::size_t l = 0; l < in.lines.size(); ++l) {
    for (std::size_t w = 0; w < in.lines[l].size(); ++w) {
      const OcrWordBox& box = in.lines[l][w];
      if (!valid_word_box(box) || !contains(box, cx, cy)) continue;
      ++containing;
      const float d = normalized_distance_to_box_center(box, cx, cy);
      if (!best || std::strong_order(d, best_distance) < 0) {
        best = Anchor{l, w, "point_containment", 0};
        best_distance = d;
      }
    }
  }
  if (best) {
    best->containing = containing;
    return best;
  }
  std::optional<NearbyRunWord> near;
  if (in.writing_layout == WritingLayout::horizontal) {
    near = find_nearby_run_word(in.lines, cx, cy);
  } else {
    std::vector<commands::ocr_shared::OcrLine> flow = in.lines;
    for (auto& line : flow)
      for (auto& word : line) word = flow_relative_box(word, in.writing_layout);
    const float fy = in.writing_layout == WritingLayout::vertical_rl ? -cx : cx;
    near = find_nearby_run_word(flow, cy, fy);
  }
  if (!near || near->line >= in.lines.size() || near->word >= in.lines[near->line].size())
    return std::nullopt;
  return Anchor{near->line, near->word, "nearby_run_tolerance", 0};
}

NoTextLine no_text_line(const CursorHitTestInput& in, std::string_view reason) {
  NoTextLine n;
  n.reason = reason;
  n.line_count = in.lines.size();
  n.cursor_x = in.cursor_in_image.x;
  n.cursor_y = in.cursor_in_image.y;
  n.crop_width_px = in.image_size.width;
  n.crop_height_px = in.image_size.height;
  n.source_scale = in.source_scale;
  for (const auto& line : in.lines) {
    for (const OcrWordBox& box : line) {
      ++n.word_count;
      if (!valid_word_box(box)) continue;
      ++n.valid_word_count;
      const float gx = gap(box.x, box.width, n.cursor_x), gy = gap(box.y, box.height, n.cursor_y);
      const float d = std::hypot(gx, gy);
      if (!n.nearest || d < n.nearest->distance)
        n.nearest = NoTextLine::Nearest{values_of(box), gx, gy, d};
    }
  }
  return n;
}

const OcrComposedSpan* entry_of(const OcrComposedText& composed, std::size_t line,
                                std::size_t word) {
  for (const OcrComposedSpan& e : composed.spans)
    if (e.line_index == line && e.word_index == word) return &e;
  return nullptr;
}

std::uint64_t anchor_in_text(const OcrComposedSpan& entry, std::uint64_t offset,
                             std::uint64_t len16) {
  return entry.start_utf16 + std::min(offset, len16 == 0 ? 0 : len16 - 1);
}

BoundaryFidelity boundary_of(WordBoundarySource source) {
  switch (source) {
    case WordBoundarySource::provider_word:
      return BoundaryFidelity::provider_range;
    case WordBoundarySource::system_segmenter:
      return BoundaryFidelity::system_segmenter;
    case WordBoundarySource::unicode_segmenter:
    case WordBoundarySource::none:
      break;
  }
  return BoundaryFidelity::unicode_segmenter;
}

// A word given in parts by its recogniser: the part under the cursor (the
// nearest centre among several) is taken as the word, in the part's own box.
struct ProviderPart {
  std::string text;
  OcrWordBox box;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

std::optional<ProviderPart> provider_part(const CursorHitTestInput& in, const Anchor& a) {
  if (a.line >= in.text_locations.size() || a.word >= in.text_locations[a.line].size())
    return std::nullopt;
  const float cx = in.cursor_in_image.x, cy = in.cursor_in_image.y;
  const std::u16string units = core::utf8_to_utf16(in.lines[a.line][a.word].text);
  const CursorTextLocation* best = nullptr;
  float best_distance = 0;
  for (const CursorTextLocation& part : in.text_locations[a.line][a.word]) {
    const OcrWordBox& b = part.bounds;
    if (part.length_utf16 == 0 || part.start_utf16 > units.size() ||
        part.length_utf16 > units.size() - part.start_utf16 || !contains(b, cx, cy))
      continue;
    const float hw = std::max(b.width * 0.5f, 1.0f), hh = std::max(b.height * 0.5f, 1.0f);
    const float d = std::hypot((cx - (b.x + hw)) / hw, (cy - (b.y + hh)) / hh);
    if (!best || std::strong_order(d, best_distance) < 0) {
      best = &part;
      best_distance = d;
    }
  }
  if (!best) return std::nullopt;
  ProviderPart out{core::utf16_to_utf8_lossy(
                       std::u16string_view(units).substr(best->start_utf16, best->length_utf16)),
                   best->bounds, best->start_utf16, best->length_utf16};
  out.box.text = out.text;
  if (ocr_geometry::is_blank_text(out.text)) return std::nullopt;
  return out;
}

// Whether the segmenter takes the word's own text at `at` as one word covering all of it.
bool segments_as_one_word(const std::string& text, std::uint64_t at,
                          const std::optional<std::string>& locale) {
  const std::u16string units = core::utf8_to_utf16(text);
  if (at >= units.size()) return false;
  const ocr_geometry::WordSpanAtOffset picked = ocr_geometry::select_word_span_at_utf16_offset(
      units, at, ocr_geometry::segment_selectable_words(text, locale));
  return picked.span && picked.span->start_utf16 == 0 && picked.span->length_utf16 >= units.size();
}

}  // namespace

CursorTextOutcome hit_test_cursor_text_in_ocr(const CursorHitTestInput& request,
                                              TextGranularity granularity) {
  const LogicalRect& crop = request.crop_global_logical;
  if (!std::isfinite(crop.x) || !std::isfinite(crop.y) || !std::isfinite(crop.width) ||
      !(crop.width > 0) || !std::isfinite(crop.height) || !(crop.height > 0) ||
      !std::isfinite(request.source_scale) || !(request.source_scale > 0) ||
      !std::isfinite(request.cursor_in_image.x) || !std::isfinite(request.cursor_in_image.y))
    return invalid_hit_evidence();
  CursorHitTestInput in = request;
  drop_blank_words(in);
  regroup_into_columns(in);
  const HitLogRequest log{in.diagnostic_id, cursor_ocr_hit_source_text(in.source),
                          granularity == TextGranularity::word ? "word" : "sentence"};
  const float cx = in.cursor_in_image.x, cy = in.cursor_in_image.y;

  const std::optional<Anchor> anchor = pick_anchor(in);
  if (!anchor) {
    log_cursor_hit_no_text(log, no_text_line(in, "no_anchor"));
    return OutcomeNoText{in.effective_language};
  }
  const OcrWordBox& word = in.lines[anchor->line][anchor->word];
  const std::uint64_t len16 = core::utf16_length(word.text);
  // A glyph of vertical text: the offset runs down the column.
  const bool vertical_glyph =
      in.writing_layout != WritingLayout::horizontal && word.width < word.height;
  const std::uint64_t proportional =
      vertical_glyph
          ? proportional_anchor_utf16(flow_relative_box(word, in.writing_layout), cy, len16)
          : proportional_anchor_utf16(word, cx, len16);
  const std::optional<ProviderPart> part = provider_part(in, *anchor);
  const bool has_pixels = in.pixels && in.pixels->width == in.image_size.width &&
                          in.pixels->height == in.image_size.height;
  std::optional<ShapedTextMeasure> shaped;
  if (!vertical_glyph && granularity == TextGranularity::word) {
    if (!in.box_checked_shaped_estimate) {
      if (in.measure != nullptr) shaped = in.measure(word.text);
    } else if (has_pixels) {
      shaped =
          shaped_estimate_for_word(word, in.image_size.width, in.image_size.height, in.measure);
    }
  }
  std::optional<std::uint64_t> shaped_anchor;
  bool refined = false;
  if (shaped) {
    shaped_anchor = column_offset_at(shaped->columns, shaped->ink_width, word, cx);
    // The pixels place the letters only where the word's own text holds more
    // than the one word the segmenter would take anyway.
    if (shaped_anchor && has_pixels && len16 > 1 &&
        !segments_as_one_word(word.text, *shaped_anchor, in.recognition_locale)) {
      if (auto columns = refine_columns_with_pixels(word, *shaped, *in.pixels)) {
        shaped->columns = std::move(*columns);
        shaped_anchor = column_offset_at(shaped->columns, shaped->ink_width, word, cx);
        refined = true;
      }
    }
  }
  const std::uint64_t selected =
      part ? part->start : (shaped_anchor ? *shaped_anchor : proportional);
  const std::string_view anchor_geometry = part            ? "provider_text_location"
                                           : refined       ? "image_refined_estimate"
                                           : shaped_anchor ? "shaped_estimate"
                                                           : "proportional_estimate";
  {
    AnchorLine line;
    line.anchor_mode = anchor->mode;
    line.containing_candidate_count = anchor->containing;
    line.line_index = anchor->line;
    line.word_index = anchor->word;
    line.word_utf16_length = len16;
    line.cursor_x = cx;
    line.cursor_y = cy;
    line.box = values_of(word);
    line.gap_x = gap(word.x, word.width, cx);
    line.gap_y = gap(word.y, word.height, cy);
    line.bounds_distance = std::hypot(line.gap_x, line.gap_y);
    line.normalized_center_distance = normalized_distance_to_box_center(word, cx, cy);
    line.proportional_anchor_utf16 = proportional;
    line.selected_anchor_utf16 = selected;
    line.anchor_geometry = anchor_geometry;
    log_cursor_hit_anchor(log, line);
  }

  const LayoutContext context{
      .display_id = in.anchor.display_id,
      .image_width = in.image_size.width,
      .image_height = in.image_size.height,
      .scale = in.source_scale,
      .origin_x = crop.x,
      .origin_y = crop.y,
      .writing_layout = in.writing_layout,
      .shaped_estimate_disabled = false,
      .box_checked_shaped_estimate = in.box_checked_shaped_estimate,
  };
  const ShapedTextMeasure* columns = shaped && !shaped->columns.empty() ? &*shaped : nullptr;
  const std::pair<std::size_t, std::size_t> anchor_word{anchor->line, anchor->word};
  CursorOcrHit hit;
  CursorOcrTextDiagnostics& d = hit.text_diagnostics;
  d.locale = in.effective_language;
  d.locale_source = "ocr_recognition";

  // The word, in the text of all the lines.
  if (granularity == TextGranularity::word) {
    const OcrComposedText composed = commands::ocr_shared::compose_ocr_text_from_lines(
        commands::ocr_shared::ocr_line_views(in.lines), in.cjk_latin_space, false);
    const OcrComposedSpan* entry = entry_of(composed, anchor->line, anchor->word);
    if (!entry) return invalid_hit_evidence();
    const std::u16string text16 = core::utf8_to_utf16(composed.text);
    const ocr_geometry::SelectableWordSegmentation segmentation =
        ocr_geometry::segment_selectable_words(composed.text, in.recognition_locale);
    std::uint64_t at = anchor_in_text(*entry, selected, len16);
    std::optional<CursorTextGeometry> geometry;
    if (part) {
      // The recogniser's own part: its box and its text as the word.
      const TextSpan span{part->text, part->text, entry->start_utf16 + part->start, part->length};
      std::optional<DesktopRect> fragment = word_box_to_fragment(part->box, context);
      if (fragment) {
        CursorTextGeometry g;
        g.recognized_text = span.text;
        g.query_text = span.normalized_text;
        g.writing_layout = in.writing_layout;
        // The free space around the part, so an outline never runs into its neighbours.
        g.highlight_fragments.push_back(HighlightFragment{
            fragment->display_id, fragment->global_logical,
            compute_padding_bounds(context, in.lines, in.text_locations, anchor->line, anchor->word,
                                   part->box, part->start, part->start + part->length)});
        g.fragments.push_back(std::move(*fragment));
        g.boundary = BoundaryFidelity::provider_range;
        g.geometry = GeometryFidelity::range_envelope;
        geometry = std::move(g);
      }
      d.boundary_source = "provider_word";
      d.selected_word_utf16_length = part->length;
    } else {
      ocr_geometry::WordSpanAtOffset picked;
      if (at < text16.size())
        picked = ocr_geometry::select_word_span_at_utf16_offset(text16, at, segmentation);
      // No word at the chosen offset: the shaped, then the proportional one.
      std::uint64_t tried = selected;
      for (std::optional<std::uint64_t> retry : {shaped_anchor, std::optional(proportional)}) {
        if (picked.span || !retry || *retry == tried) continue;
        tried = *retry;
        at = anchor_in_text(*entry, tried, len16);
        if (at < text16.size())
          picked = ocr_geometry::select_word_span_at_utf16_offset(text16, at, segmentation);
      }
      if (picked.span) {
        geometry = build_selection_geometry(*picked.span, composed.spans, in.lines, context,
                                            anchor_word, boundary_of(picked.source), columns);
        d.selected_word_utf16_length = picked.span->length_utf16;
      }
      d.boundary_source = ocr_geometry::word_boundary_source_text(picked.source);
    }
    log_cursor_hit_word_boundary(
        in.diagnostic_id,
        WordBoundaryLine{geometry.has_value(),
                         ocr_geometry::system_word_boundary_text(segmentation.kind),
                         segmentation.tokens.size(), at});
    d.container_utf16_length = text16.size();
    d.anchor_utf16 = at;
    d.word_boundary_count = segmentation.tokens.size();
    d.system_word_boundary = ocr_geometry::system_word_boundary_text(segmentation.kind);
    hit.selections.word = std::move(geometry);
  }

  // The sentence, in the text of the rows that hold its context.
  {
    const std::vector<SentenceRow> rows = build_sentence_rows(in.lines, in.writing_layout);
    const std::vector<const SentenceRow*> picked =
        select_sentence_rows(rows, anchor->line, anchor->word, in.writing_layout);
    std::vector<std::vector<const OcrWordBox*>> views;
    for (const SentenceRow* row : picked) {
      views.emplace_back();
      for (const RowWord& rw : row->words) views.back().push_back(&in.lines[row->line][rw.word]);
    }
    const OcrComposedText text =
        commands::ocr_shared::compose_ocr_text_from_lines(views, in.cjk_latin_space, true);
    // Back to the words' own lines.
    std::vector<OcrComposedSpan> map = text.spans;
    for (OcrComposedSpan& e : map) {
      const SentenceRow& row = *picked[e.line_index];
      e.line_index = row.line;
      e.word_index = row.words[e.word_index].word;
    }
    const OcrComposedSpan* entry = nullptr;
    for (const OcrComposedSpan& e : map)
      if (e.line_index == anchor->line && e.word_index == anchor->word) entry = &e;
    if (!picked.empty() && !entry) return invalid_hit_evidence();
    if (entry) {
      const std::u16string text16 = core::utf8_to_utf16(text.text);
      const std::uint64_t at = anchor_in_text(*entry, selected, len16);
      const ocr_geometry::SentenceSpanSelection sentence =
          ocr_geometry::select_sentence_span_at_utf16_offset(text16, at, in.recognition_locale);
      if (sentence.span) {
        hit.selections.sentence =
            build_selection_geometry(*sentence.span, map, in.lines, context, anchor_word,
                                     BoundaryFidelity::unicode_segmenter);
        if (hit.selections.sentence) d.selected_sentence_utf16_length = sentence.span->length_utf16;
      }
      d.sentence_boundary_count = sentence.sentence_count;
      if (granularity == TextGranularity::sentence) {
        d.container_utf16_length = text16.size();
        d.anchor_utf16 = at;
      }
    }
  }

  const bool requested = granularity == TextGranularity::word ? hit.selections.word.has_value()
                                                              : hit.selections.sentence.has_value();
  if (!requested) {
    log_cursor_hit_no_text(log, no_text_line(in, "requested_selection_unavailable"));
    return OutcomeNoText{in.effective_language};
  }
  const GeometryCapture capture{crop, in.source_scale, in.image_size.width, in.image_size.height,
                                in.anchor.display_id};
  if (hit.selections.word)
    log_selection_geometry_consistency({log.diagnostic_id, log.source, "word"}, capture,
                                       *hit.selections.word);
  if (hit.selections.sentence)
    log_selection_geometry_consistency({log.diagnostic_id, log.source, "sentence"}, capture,
                                       *hit.selections.sentence);

  hit.source = in.source;
  hit.target.id = in.target_id;
  hit.anchor = in.anchor;
  if (!validate_cursor_text_hit(hit)) return invalid_hit_evidence();
  return OutcomeHit{std::move(hit)};
}

}  // namespace velquist_lib::ocr_cursor
