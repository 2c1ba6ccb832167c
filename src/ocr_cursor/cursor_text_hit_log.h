#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/ocr_cursor/cursor_ocr_result.h"

// The hit test's own lines: the anchor word it chose, why it found no text,
// the word boundary it cut, and whether a selection's geometry agrees with
// the capture it came from. Each is formatted only when its level is on.
namespace velquist_lib::ocr_cursor {

inline constexpr std::string_view cursor_text_hit_log_target = "velquist_lib::cursor_text_hit::ocr";

// "{:.3}", or "none".
std::string format_optional_f64_or_none(std::optional<double> value);

struct HitLogRequest {
  std::string_view diagnostic_id;
  std::string_view source;  // "native_ocr", ...
  std::string_view scope;   // "word" or "sentence"
};

struct BoxValues {
  float x = 0, y = 0, width = 0, height = 0;
};

struct AnchorLine {
  std::string_view anchor_mode;  // point_containment, nearby_run_tolerance
  std::size_t containing_candidate_count = 0;
  std::size_t line_index = 0;
  std::size_t word_index = 0;
  std::uint64_t word_utf16_length = 0;
  float cursor_x = 0, cursor_y = 0;
  BoxValues box;
  float gap_x = 0, gap_y = 0, bounds_distance = 0, normalized_center_distance = 0;
  std::uint64_t proportional_anchor_utf16 = 0;
  std::uint64_t selected_anchor_utf16 = 0;
  std::string_view anchor_geometry;
};
std::string format_anchor_line(const HitLogRequest& request, const AnchorLine& line);
void log_cursor_hit_anchor(const HitLogRequest& request, const AnchorLine& line);

struct NoTextLine {
  std::string_view reason;  // no_anchor, requested_selection_unavailable
  std::size_t line_count = 0, word_count = 0, valid_word_count = 0;
  float cursor_x = 0, cursor_y = 0;
  std::uint32_t crop_width_px = 0, crop_height_px = 0;
  double source_scale = 0;
  struct Nearest {
    BoxValues box;
    float gap_x = 0, gap_y = 0, distance = 0;
  };
  std::optional<Nearest> nearest;
};
std::string format_no_text_line(const HitLogRequest& request, const NoTextLine& line);
void log_cursor_hit_no_text(const HitLogRequest& request, const NoTextLine& line);

struct WordBoundaryLine {
  bool selected = false;
  std::string_view system_boundary;  // the SystemWordBoundary variant's name
  std::size_t boundary_count = 0;
  std::uint64_t anchor_utf16 = 0;
};
std::string format_word_boundary_line(std::string_view diagnostic_id, const WordBoundaryLine& line);
void log_cursor_hit_word_boundary(std::string_view diagnostic_id, const WordBoundaryLine& line);

struct GeometryCapture {
  LogicalRect crop;
  double source_scale = 1;
  std::uint32_t image_width = 0, image_height = 0;
  std::string_view anchor_display_id;
};

// The consistent, mismatch or union-invalid line of one selection; the
// answer says which: "consistent", "degraded" or "union_invalid".
struct GeometryConsistency {
  std::string_view outcome;
  std::string line;
  bool degraded = false;
};
GeometryConsistency format_selection_geometry_consistency(const HitLogRequest& request,
                                                          const GeometryCapture& capture,
                                                          const CursorTextGeometry& geometry);
void log_selection_geometry_consistency(const HitLogRequest& request,
                                        const GeometryCapture& capture,
                                        const CursorTextGeometry& geometry);

std::string_view geometry_fidelity_text(GeometryFidelity fidelity);

}  // namespace velquist_lib::ocr_cursor
