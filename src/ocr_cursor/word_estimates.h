#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/ocr_cursor/cursor_ocr_result.h"
#include "src/ocr_cursor/shaped_word_estimate.h"
#include "src/ocr_geometry/text_spans.h"
#include "src/ocr_shared/ocr_text_composition.h"

// Where a point, a part of a word and a selected span lie in an OCR layout:
// the word a cursor beside a run of words is on, a UTF-16 offset inside a
// word in proportion to its box, and the desktop geometry of a span of the
// composed text (a proportional cut of one word, or whole words with one
// highlight per run). Boxes are image pixels until they become global
// logical units through the capture's scale and origin. Pure.
namespace velquist_lib::ocr_cursor {

using commands::ocr_shared::OcrLine;
using commands::ocr_shared::OcrWordBox;

// Where a part of a word's text lies: a range of its UTF-16 units and the
// bounds of the quadrilateral that covers it, in image pixels.
struct CursorTextLocation {
  std::uint64_t start_utf16 = 0;
  std::uint64_t length_utf16 = 0;
  OcrWordBox bounds;  // text unused
};
// Per line, per word.
using TextLocations = std::vector<std::vector<std::vector<CursorTextLocation>>>;

// Finite x, y and width, and width and height above 0.
bool valid_word_box(const OcrWordBox& box);

struct WordInLine {
  std::size_t line = 0;
  std::size_t word = 0;
  const OcrWordBox* box = nullptr;
};
using WordRun = std::vector<WordInLine>;

// Words ordered by left edge; a gap wider than 1.5 times the smaller of two
// neighbours' heights starts a new run.
std::vector<WordRun> split_words_into_runs(const std::vector<WordInLine>& ordered);

struct NearbyRunWord {
  std::size_t line = 0;
  std::size_t word = 0;
  float distance = 0;
};

// The word nearest the cursor among the runs whose box, grown by 0.75 of the
// run's median height sideways and 0.45 of it up and down, holds the cursor.
std::optional<NearbyRunWord> find_nearby_run_word(const std::vector<OcrLine>& lines, float x,
                                                  float y);

// The UTF-16 offset under x in a word of `length16` units: 0 for a word of
// fewer than two, never `length16` itself.
std::uint64_t proportional_anchor_utf16(const OcrWordBox& box, float x, std::uint64_t length16);

// The flow-relative form of a box in vertical text, so that reading runs along x.
OcrWordBox flow_relative_box(const OcrWordBox& box, WritingLayout layout);

// Vertical text's words regrouped into columns, in reading order (right to
// left for vertical-rl), each read top to bottom: indices into `boxes`. A word
// joins the column whose first word's centre across the flow is nearest,
// within half the narrower of the two.
std::vector<std::vector<std::size_t>> group_boxes_into_lines(const std::vector<OcrWordBox>& boxes,
                                                             WritingLayout layout);

struct LayoutContext {
  std::string display_id;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  double scale = 1;  // image pixels per logical unit
  double origin_x = 0;
  double origin_y = 0;
  WritingLayout writing_layout = WritingLayout::horizontal;
  bool shaped_estimate_disabled = false;
  bool box_checked_shaped_estimate = false;
};

std::optional<DesktopRect> word_box_to_fragment(const OcrWordBox& box,
                                                const LayoutContext& context);

// [start, end) of the word's own UTF-16 units, cut in proportion to them
// (down the box for a vertical word taller than wide).
std::optional<DesktopRect> proportional_subrange_fragment(const OcrWordBox& word,
                                                          std::uint64_t start, std::uint64_t end,
                                                          const LayoutContext& context);

// [start, end) of the word's own UTF-16 units where the measure's columns
// that overlap it lie, spread over the word's box.
std::optional<DesktopRect> refined_subrange_fragment(const OcrWordBox& word, std::uint64_t start,
                                                     std::uint64_t end,
                                                     const ShapedTextMeasure& columns,
                                                     const LayoutContext& context);

// The free space around `box` (a word, or the part [start, end) of the word
// at `line`, `word`) up to the neighbouring text locations and the image's
// edges, in global logical units.
LogicalRect compute_padding_bounds(const LayoutContext& context, const std::vector<OcrLine>& lines,
                                   const TextLocations& locations, std::size_t line,
                                   std::size_t word, const OcrWordBox& box, std::uint64_t start,
                                   std::uint64_t end);

// The geometry of `span` of the composed text whose words `map` places: a
// cut when it covers part of one word (where the anchor word's measured
// `columns` lie, else in proportion), else the whole words it touches with
// one highlight fragment per run of a line. None when it touches no word,
// misses the anchor word, or a box does not convert.
std::optional<CursorTextGeometry> build_selection_geometry(
    const ocr_geometry::TextSpan& span,
    const std::vector<commands::ocr_shared::OcrComposedSpan>& map,
    const std::vector<OcrLine>& lines, const LayoutContext& context,
    std::optional<std::pair<std::size_t, std::size_t>> anchor_word, BoundaryFidelity boundary,
    const ShapedTextMeasure* columns = nullptr);

}  // namespace velquist_lib::ocr_cursor
