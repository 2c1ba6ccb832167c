#include "src/ocr_cursor/cursor_text_hit_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

using runtime_logging::SemanticLogKind;

void write(SemanticLogKind kind, std::string_view line) {
  runtime_logging::log_semantic_event_for_target(kind, cursor_text_hit_log_target, line);
}

bool enabled(SemanticLogKind kind) {
  return runtime_logging::semantic_kind_enabled(kind);
}

}  // namespace

std::string format_optional_f64_or_none(std::optional<double> value) {
  return value ? fmt::format("{:.3f}", *value) : std::string("none");
}

std::string_view geometry_fidelity_text(GeometryFidelity fidelity) {
  constexpr std::array<std::string_view, 5> names{
      "range_fragments", "range_envelope", "proportional_subrange", "shaped_subrange", "enclosing"};
  return names[static_cast<std::size_t>(fidelity)];
}

std::string format_anchor_line(const HitLogRequest& r, const AnchorLine& a) {
  return fmt::format(
      "[ocr.cursor.hit-test] diagnosticId={} outcome=anchor_selected source={} scope={} "
      "anchorMode={} containingCandidateCount={} lineIndex={} wordIndex={} wordUtf16Length={} "
      "cursorX={:.2f} cursorY={:.2f} boxX={:.2f} boxY={:.2f} boxWidth={:.2f} boxHeight={:.2f} "
      "gapX={:.2f} gapY={:.2f} boundsDistance={:.2f} normalizedCenterDistance={:.4f} "
      "proportionalAnchorUtf16={} selectedAnchorUtf16={} anchorGeometry={}",
      r.diagnostic_id, r.source, r.scope, a.anchor_mode, a.containing_candidate_count, a.line_index,
      a.word_index, a.word_utf16_length, a.cursor_x, a.cursor_y, a.box.x, a.box.y, a.box.width,
      a.box.height, a.gap_x, a.gap_y, a.bounds_distance, a.normalized_center_distance,
      a.proportional_anchor_utf16, a.selected_anchor_utf16, a.anchor_geometry);
}

void log_cursor_hit_anchor(const HitLogRequest& request, const AnchorLine& line) {
  if (enabled(SemanticLogKind::step))
    write(SemanticLogKind::step, format_anchor_line(request, line));
}

std::string format_no_text_line(const HitLogRequest& r, const NoTextLine& n) {
  std::string line = fmt::format(
      "[ocr.cursor.hit-test] diagnosticId={} outcome=no_text reason={} source={} scope={} "
      "lineCount={} wordCount={} validWordCount={} cursorX={:.2f} cursorY={:.2f} cropWidthPx={} "
      "cropHeightPx={} sourceScale={:.3f}",
      r.diagnostic_id, n.reason, r.source, r.scope, n.line_count, n.word_count, n.valid_word_count,
      n.cursor_x, n.cursor_y, n.crop_width_px, n.crop_height_px, n.source_scale);
  if (n.nearest) {
    const NoTextLine::Nearest& near = *n.nearest;
    line += fmt::format(
        " nearestBoxX={:.2f} nearestBoxY={:.2f} nearestBoxWidth={:.2f} nearestBoxHeight={:.2f} "
        "nearestGapX={:.2f} nearestGapY={:.2f} nearestDistance={:.2f}",
        near.box.x, near.box.y, near.box.width, near.box.height, near.gap_x, near.gap_y,
        near.distance);
  } else {
    line += " nearestBox=none";
  }
  return line;
}

void log_cursor_hit_no_text(const HitLogRequest& request, const NoTextLine& line) {
  if (enabled(SemanticLogKind::step))
    write(SemanticLogKind::step, format_no_text_line(request, line));
}

std::string format_word_boundary_line(std::string_view diagnostic_id, const WordBoundaryLine& w) {
  return fmt::format(
      "[ocr.cursor.word-boundary] diagnosticId={} selected={} systemBoundary={} boundaryCount={} "
      "anchorUtf16={}",
      diagnostic_id, w.selected, w.system_boundary, w.boundary_count, w.anchor_utf16);
}

void log_cursor_hit_word_boundary(std::string_view diagnostic_id, const WordBoundaryLine& line) {
  if (enabled(SemanticLogKind::step))
    write(SemanticLogKind::step, format_word_boundary_line(diagnostic_id, line));
}

GeometryConsistency format_selection_geometry_consistency(const HitLogRequest& r,
                                                          const GeometryCapture& c,
                                                          const CursorTextGeometry& g) {
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const DesktopRect& f : g.fragments) {
    const LogicalRect& b = f.global_logical;
    // A NaN never wins a comparison, so it is skipped.
    if (b.x < left) left = b.x;
    if (b.y < top) top = b.y;
    if (b.x + b.width > right) right = b.x + b.width;
    if (b.y + b.height > bottom) bottom = b.y + b.height;
  }
  const double width = right - left, height = bottom - top;
  if (g.fragments.empty() || !std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) ||
      !(width > 0) || !std::isfinite(height) || !(height > 0)) {
    return GeometryConsistency{
        "union_invalid",
        fmt::format("[ocr.cursor.geometry-mismatch] diagnosticId={} stage=ocr_selection "
                    "outcome=degraded reason=selection_union_invalid scope={} fragmentCount={}",
                    r.diagnostic_id, r.scope, g.fragments.size()),
        true};
  }
  const double s = c.source_scale;
  const double expected_width = c.crop.width * s, expected_height = c.crop.height * s;
  const bool size_matches = std::abs(expected_width - double(c.image_width)) <= 2.0 &&
                            std::abs(expected_height - double(c.image_height)) <= 2.0;
  const double px = (left - c.crop.x) * s, py = (top - c.crop.y) * s;
  const double pw = width * s, ph = height * s;
  const bool inside = px >= -2.0 && py >= -2.0 && px + pw <= double(c.image_width) + 2.0 &&
                      py + ph <= double(c.image_height) + 2.0;
  const bool same_display =
      std::all_of(g.fragments.begin(), g.fragments.end(),
                  [&](const DesktopRect& f) { return f.display_id == c.anchor_display_id; });
  const bool consistent = size_matches && inside && same_display;
  const std::string_view outcome = consistent ? "consistent" : "degraded";
  return GeometryConsistency{
      outcome,
      fmt::format(
          "{} diagnosticId={} stage=ocr_selection outcome={} source={} scope={} fragmentCount={} "
          "geometryFidelity={} sourceScale={:.4f} cropUnit=global_logical_px cropX={:.2f} "
          "cropY={:.2f} cropWidth={:.2f} cropHeight={:.2f} imageUnit=source_px imageWidth={} "
          "imageHeight={} expectedImageWidth={:.2f} expectedImageHeight={:.2f} "
          "selectionGlobalLogicalX={:.2f} selectionGlobalLogicalY={:.2f} "
          "selectionGlobalLogicalWidth={:.2f} selectionGlobalLogicalHeight={:.2f} "
          "selectionSourcePxX={:.2f} selectionSourcePxY={:.2f} selectionSourcePxWidth={:.2f} "
          "selectionSourcePxHeight={:.2f} imageSizeMatchesCrop={} selectionInsideImage={} "
          "displayMatchesAnchor={}",
          consistent ? "[ocr.cursor.geometry]" : "[ocr.cursor.geometry-mismatch]", r.diagnostic_id,
          outcome, r.source, r.scope, g.fragments.size(), geometry_fidelity_text(g.geometry), s,
          c.crop.x, c.crop.y, c.crop.width, c.crop.height, c.image_width, c.image_height,
          expected_width, expected_height, left, top, width, height, px, py, pw, ph, size_matches,
          inside, same_display),
      !consistent};
}

void log_selection_geometry_consistency(const HitLogRequest& request,
                                        const GeometryCapture& capture,
                                        const CursorTextGeometry& geometry) {
  // The consistent line is a step, below the default level: nothing is formatted for it then.
  if (!enabled(SemanticLogKind::degraded)) return;
  const GeometryConsistency checked =
      format_selection_geometry_consistency(request, capture, geometry);
  const SemanticLogKind kind = checked.degraded ? SemanticLogKind::degraded : SemanticLogKind::step;
  if (enabled(kind)) write(kind, checked.line);
}

}  // namespace velquist_lib::ocr_cursor
