// The hit test over recognised lines: the capture's geometry checked first
// (silently), the anchor word by containment (nearest centre, earlier on a
// tie) or beside a run of words, the offset inside it in proportion to its
// box, the word and the sentence cut by the segmenters and placed on the
// desktop; and its lines in the program's words.
#include "src/ocr_cursor/cursor_text_hit_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "src/ocr_cursor/cursor_text_hit_log.h"
#include "src/ocr_cursor/selection_geometry_check.h"
#include "src/ocr_cursor/shaped_word_estimate.h"
#include "src/ocr_cursor/word_estimates.h"
#include "tests/ocr_cursor/suite_logger.h"

namespace velquist_lib::ocr_cursor {
namespace {

using commands::ocr_shared::OcrLine;
using ocr_geometry::TextGranularity;

OcrWordBox w(std::string text, float x, float width, float y = 10, float height = 20) {
  return OcrWordBox{std::move(text), x, y, width, height};
}

// A 200 x 50 crop at (100, 200), twice as many pixels as logical units.
CursorHitTestInput request(std::vector<OcrLine> lines, float x, float y,
                           std::string diagnostic = "op-hit") {
  CursorHitTestInput in;
  in.diagnostic_id = std::move(diagnostic);
  in.target_id = "0000002a00000100";
  in.anchor = DesktopPoint{"windows-monitor-1", {150, 210}};
  in.lines = std::move(lines);
  in.crop_global_logical = LogicalRect{100, 200, 200, 50};
  in.source_scale = 2;
  in.image_size = {400, 100};
  in.cursor_in_image = {x, y};
  return in;
}

const std::vector<OcrLine> fox{
    {w("The", 10, 30), w("quick", 50, 50), w("brown", 110, 50), w("fox", 170, 30)}};

std::vector<std::string> hit_lines(const std::string& diagnostic) {
  std::vector<std::string> out;
  for (const auto& record : testing::suite_logger().records()) {
    if (record.target == cursor_text_hit_log_target &&
        record.message.find("diagnosticId=" + diagnostic + " ") != std::string::npos)
      out.push_back(record.message);
  }
  return out;
}

std::string with_line(const std::vector<std::string>& lines, std::string_view tag) {
  for (const std::string& line : lines)
    if (line.find(tag) != std::string::npos) return line;
  return {};
}

TEST(CursorTextHitTest, ABadCaptureGeometryFailsWithoutALine) {
  (void)testing::suite_logger();
  struct Case {
    std::string name;
    double crop_width;
    double scale;
    float cursor_x;
  };
  const std::vector<Case> cases{
      {"crop-width-0", 0, 2, 120},
      {"negative-scale", 200, -1, 120},
      {"nan-cursor", 200, 2, std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    CursorHitTestInput in = request(fox, c.cursor_x, 20, c.name);
    in.crop_global_logical.width = c.crop_width;
    in.source_scale = c.scale;
    const CursorTextOutcome outcome = hit_test_cursor_text_in_ocr(in, TextGranularity::word);
    const auto* failed = std::get_if<OutcomeFailed>(&outcome);
    ASSERT_NE(failed, nullptr) << c.name;
    EXPECT_EQ(failed->code, CursorOcrFailureCode::invalid_evidence) << c.name;
    EXPECT_TRUE(hit_lines(c.name).empty()) << c.name;
  }
}

TEST(CursorTextHitTest, FindsTheWordUnderTheCursorAndPlacesItOnTheDesktop) {
  (void)testing::suite_logger();
  const CursorTextOutcome outcome =
      hit_test_cursor_text_in_ocr(request(fox, 135, 20, "op-brown"), TextGranularity::word);
  const auto* hit = std::get_if<OutcomeHit>(&outcome);
  ASSERT_NE(hit, nullptr);
  const CursorTextGeometry& word = *hit->hit.selections.word;
  EXPECT_EQ(word.recognized_text, "brown");
  ASSERT_EQ(word.fragments.size(), 1u);
  const LogicalRect& r = word.fragments[0].global_logical;
  EXPECT_DOUBLE_EQ(r.x, 155);
  EXPECT_DOUBLE_EQ(r.y, 205);
  EXPECT_DOUBLE_EQ(r.width, 25);
  EXPECT_DOUBLE_EQ(r.height, 10);
  EXPECT_EQ(word.fragments[0].display_id, "windows-monitor-1");
  EXPECT_EQ(word.geometry, GeometryFidelity::enclosing);
  // The sentence is the row: four words, one run, one highlight around them.
  const CursorTextGeometry& sentence = *hit->hit.selections.sentence;
  EXPECT_EQ(sentence.recognized_text, "The quick brown fox");
  EXPECT_EQ(sentence.fragments.size(), 4u);
  ASSERT_EQ(sentence.highlight_fragments.size(), 1u);
  EXPECT_DOUBLE_EQ(sentence.highlight_fragments[0].global_logical.x, 105);
  EXPECT_DOUBLE_EQ(sentence.highlight_fragments[0].global_logical.width, 95);
  EXPECT_EQ(hit->hit.text_diagnostics.selected_word_utf16_length, 5u);
  EXPECT_EQ(hit->hit.text_diagnostics.anchor_utf16, 12u);

  const std::vector<std::string> lines = hit_lines("op-brown");
  EXPECT_EQ(with_line(lines, "[ocr.cursor.hit-test]"),
            "semanticKind=step [ocr.cursor.hit-test] diagnosticId=op-brown "
            "outcome=anchor_selected source=native_ocr scope=word anchorMode=point_containment "
            "containingCandidateCount=1 lineIndex=0 wordIndex=2 wordUtf16Length=5 cursorX=135.00 "
            "cursorY=20.00 boxX=110.00 boxY=10.00 boxWidth=50.00 boxHeight=20.00 gapX=0.00 "
            "gapY=0.00 boundsDistance=0.00 normalizedCenterDistance=0.0000 "
            "proportionalAnchorUtf16=2 selectedAnchorUtf16=2 anchorGeometry=proportional_estimate");
  EXPECT_NE(
      with_line(lines, "[ocr.cursor.word-boundary]")
          .find("[ocr.cursor.word-boundary] diagnosticId=op-brown selected=true systemBoundary="),
      std::string::npos);
  EXPECT_NE(with_line(lines, "[ocr.cursor.word-boundary]").find(" anchorUtf16=12"),
            std::string::npos);
  EXPECT_NE(with_line(lines,
                      "[ocr.cursor.geometry] diagnosticId=op-brown stage=ocr_selection "
                      "outcome=consistent source=native_ocr scope=word fragmentCount=1 "
                      "geometryFidelity=enclosing"),
            "");
}

TEST(CursorTextHitTest, PicksTheAnchorWordAsThePartsSay) {
  (void)testing::suite_logger();
  struct Case {
    std::string name;
    std::vector<OcrLine> lines;
    float x, y;
    std::string word;  // empty: no text
    std::string mode;
    std::size_t containing;
    std::uint64_t selected_anchor;
  };
  const std::vector<Case> cases{
      // The right and bottom edges belong to the box; the offset never reaches the length.
      {"right-edge", fox, 160, 30, "brown", "point_containment", 1, 4},
      {"one-character",
       {{w("a", 10, 10), w("quick", 50, 50)}},
       19,
       20,
       "a",
       "point_containment",
       1,
       0},
      // Two boxes hold the cursor: the nearer centre, and on a tie the earlier.
      {"nearer-centre",
       {{w("quick", 50, 60), w("brown", 100, 60)}},
       106,
       20,
       "brown",
       "point_containment",
       2,
       0},
      {"tie",
       {{w("quick", 50, 60), w("brown", 50, 60)}},
       80,
       20,
       "quick",
       "point_containment",
       2,
       2},
      // Between two words: the run around them; equal distances go to the earlier.
      {"gap", fox, 105, 20, "quick", "nearby_run_tolerance", 0, 4},
      // 0.7 of the run's height past its last word still counts; 0.8 does not.
      {"past-the-run", fox, 214, 20, "fox", "nearby_run_tolerance", 0, 2},
      {"too-far", fox, 216, 20, "", "", 0, 0},
  };
  for (const Case& c : cases) {
    const CursorTextOutcome outcome =
        hit_test_cursor_text_in_ocr(request(c.lines, c.x, c.y, c.name), TextGranularity::word);
    const std::vector<std::string> lines = hit_lines(c.name);
    if (c.word.empty()) {
      EXPECT_TRUE(std::holds_alternative<OutcomeNoText>(outcome)) << c.name;
      EXPECT_NE(with_line(lines, "outcome=no_text reason=no_anchor"), "") << c.name;
      continue;
    }
    const auto* hit = std::get_if<OutcomeHit>(&outcome);
    ASSERT_NE(hit, nullptr) << c.name;
    EXPECT_EQ(hit->hit.selections.word->recognized_text, c.word) << c.name;
    const std::string anchor = with_line(lines, "outcome=anchor_selected");
    EXPECT_NE(anchor.find("anchorMode=" + c.mode +
                          " containingCandidateCount=" + std::to_string(c.containing) + " "),
              std::string::npos)
        << c.name << ": " << anchor;
    EXPECT_NE(anchor.find("selectedAnchorUtf16=" + std::to_string(c.selected_anchor) + " "),
              std::string::npos)
        << c.name << ": " << anchor;
  }
}

TEST(CursorTextHitTest, SaysWhyItFoundNoText) {
  (void)testing::suite_logger();
  struct Case {
    std::string name;
    std::vector<OcrLine> lines;
    std::string tail;
  };
  const std::vector<Case> cases{
      {"far", fox,
       "lineCount=1 wordCount=4 validWordCount=4 cursorX=390.00 cursorY=90.00 cropWidthPx=400 "
       "cropHeightPx=100 sourceScale=2.000 nearestBoxX=170.00 nearestBoxY=10.00 "
       "nearestBoxWidth=30.00 nearestBoxHeight=20.00 nearestGapX=190.00 nearestGapY=60.00 "
       "nearestDistance=199.25"},
      {"zero-width",
       {{w("The", 10, 0), w("fox", 170, 0)}},
       "lineCount=1 wordCount=2 validWordCount=0 cursorX=390.00 cursorY=90.00 cropWidthPx=400 "
       "cropHeightPx=100 sourceScale=2.000 nearestBox=none"},
  };
  for (const Case& c : cases) {
    const CursorTextOutcome outcome =
        hit_test_cursor_text_in_ocr(request(c.lines, 390, 90, c.name), TextGranularity::word);
    EXPECT_TRUE(std::holds_alternative<OutcomeNoText>(outcome)) << c.name;
    EXPECT_EQ(with_line(hit_lines(c.name), "outcome=no_text"),
              "semanticKind=step [ocr.cursor.hit-test] diagnosticId=" + c.name +
                  " outcome=no_text reason=no_anchor source=native_ocr scope=word " + c.tail)
        << c.name;
  }
}

TEST(CursorTextHitTest, CutsAWordInsideARecognisedWordAndASentenceInsideARow) {
  (void)testing::suite_logger();
  // One recognised word holding two: the one under the cursor, cut in proportion.
  const std::vector<OcrLine> joined{{w("brown,fox", 110, 90)}};
  const CursorTextOutcome word =
      hit_test_cursor_text_in_ocr(request(joined, 190, 20, "op-cut"), TextGranularity::word);
  const auto* cut = std::get_if<OutcomeHit>(&word);
  ASSERT_NE(cut, nullptr);
  const CursorTextGeometry& g = *cut->hit.selections.word;
  EXPECT_EQ(g.recognized_text, "fox");
  EXPECT_EQ(g.geometry, GeometryFidelity::proportional_subrange);
  EXPECT_DOUBLE_EQ(g.fragments[0].global_logical.x, 155 + 45.0 * 6 / 9);
  EXPECT_DOUBLE_EQ(g.fragments[0].global_logical.width, 45.0 * 3 / 9);

  // Two sentences on one row: the one under the cursor.
  const std::vector<OcrLine> row{
      {w("Hi", 10, 20), w("there.", 40, 60), w("Go", 110, 20), w("now.", 140, 40)}};
  const CursorTextOutcome sentence =
      hit_test_cursor_text_in_ocr(request(row, 150, 20, "op-sentence"), TextGranularity::sentence);
  const auto* said = std::get_if<OutcomeHit>(&sentence);
  ASSERT_NE(said, nullptr);
  EXPECT_FALSE(said->hit.selections.word.has_value());
  EXPECT_EQ(said->hit.selections.sentence->recognized_text, "Go now.");
  EXPECT_EQ(said->hit.selections.sentence->fragments.size(), 2u);
  EXPECT_EQ(with_line(hit_lines("op-sentence"), "[ocr.cursor.word-boundary]"), "");
}

TEST(CursorTextHitTest, ChecksEachSelectionAgainstItsCapture) {
  const HitLogRequest request_{"op-geo", "native_ocr", "word"};
  const GeometryCapture capture{LogicalRect{100, 200, 200, 50}, 2, 400, 100, "d1"};
  auto geometry = [](double right_overhang_px, std::string display) {
    CursorTextGeometry g;
    g.recognized_text = g.query_text = "fox";
    // Its right edge `right_overhang_px` image pixels past the image's.
    g.fragments.push_back(
        DesktopRect{std::move(display), LogicalRect{290, 210, 10 + right_overhang_px / 2, 10}});
    g.geometry = GeometryFidelity::enclosing;
    return g;
  };
  struct Case {
    std::string name;
    CursorTextGeometry g;
    std::string outcome;
    std::string flags;
  };
  const std::vector<Case> cases{
      {"inside", geometry(0, "d1"), "consistent",
       "imageSizeMatchesCrop=true selectionInsideImage=true displayMatchesAnchor=true"},
      {"2px-out", geometry(2, "d1"), "consistent",
       "imageSizeMatchesCrop=true selectionInsideImage=true displayMatchesAnchor=true"},
      {"3px-out", geometry(3, "d1"), "degraded",
       "imageSizeMatchesCrop=true selectionInsideImage=false displayMatchesAnchor=true"},
      {"other-display", geometry(0, "d2"), "degraded",
       "imageSizeMatchesCrop=true selectionInsideImage=true displayMatchesAnchor=false"},
  };
  for (const Case& c : cases) {
    const GeometryConsistency checked =
        format_selection_geometry_consistency(request_, capture, c.g);
    EXPECT_EQ(checked.outcome, c.outcome) << c.name;
    EXPECT_TRUE(checked.line.ends_with(c.flags)) << c.name << ": " << checked.line;
    EXPECT_TRUE(checked.line.starts_with(
        c.outcome == "consistent" ? "[ocr.cursor.geometry] diagnosticId=op-geo "
                                  : "[ocr.cursor.geometry-mismatch] diagnosticId=op-geo "))
        << c.name;
  }
  EXPECT_EQ(format_selection_geometry_consistency(request_, capture, geometry(0, "d1")).line,
            "[ocr.cursor.geometry] diagnosticId=op-geo stage=ocr_selection outcome=consistent "
            "source=native_ocr scope=word fragmentCount=1 geometryFidelity=enclosing "
            "sourceScale=2.0000 cropUnit=global_logical_px cropX=100.00 cropY=200.00 "
            "cropWidth=200.00 cropHeight=50.00 imageUnit=source_px imageWidth=400 imageHeight=100 "
            "expectedImageWidth=400.00 expectedImageHeight=100.00 selectionGlobalLogicalX=290.00 "
            "selectionGlobalLogicalY=210.00 selectionGlobalLogicalWidth=10.00 "
            "selectionGlobalLogicalHeight=10.00 selectionSourcePxX=380.00 selectionSourcePxY=20.00 "
            "selectionSourcePxWidth=20.00 selectionSourcePxHeight=20.00 imageSizeMatchesCrop=true "
            "selectionInsideImage=true displayMatchesAnchor=true");
  CursorTextGeometry empty = geometry(0, "d1");
  empty.fragments.clear();
  EXPECT_EQ(format_selection_geometry_consistency(request_, capture, empty).line,
            "[ocr.cursor.geometry-mismatch] diagnosticId=op-geo stage=ocr_selection "
            "outcome=degraded reason=selection_union_invalid scope=word fragmentCount=0");
}

TEST(SelectionGeometryCheck, RefusesWhatIsNotWellFormed) {
  auto base = [] {
    CursorTextGeometry g;
    g.recognized_text = g.query_text = "fox";
    g.fragments.push_back(DesktopRect{"d1", {10, 10, 20, 10}});
    g.highlight_fragments.push_back(HighlightFragment{"d1", {10, 10, 20, 10}, {}});
    return g;
  };
  struct Case {
    std::string name;
    CursorTextGeometry g;
    SelectionGeometryCheck expected;
  };
  std::vector<Case> cases;
  cases.push_back({"sound", base(), SelectionGeometryCheck::valid});
  {
    CursorTextGeometry g = base();
    g.query_text = " \t";
    cases.push_back({"blank", g, SelectionGeometryCheck::blank_text});
  }
  {
    CursorTextGeometry g = base();
    g.fragments.assign(257, g.fragments[0]);
    cases.push_back({"257-fragments", g, SelectionGeometryCheck::bad_count});
  }
  {
    CursorTextGeometry g = base();
    g.highlight_fragments[0].padding_bounds = LogicalRect{9.5, 9.5, 21, 11};
    cases.push_back({"padding-0.5-short", g, SelectionGeometryCheck::valid});
    g.highlight_fragments[0].padding_bounds = LogicalRect{10.6, 9.5, 20.4, 11};
    cases.push_back({"padding-0.6-short", g, SelectionGeometryCheck::invalid_geometry});
  }
  {
    CursorTextGeometry g = base();
    g.fragments[0].global_logical.width = std::numeric_limits<double>::infinity();
    cases.push_back({"infinite", g, SelectionGeometryCheck::invalid_geometry});
  }
  {
    CursorTextGeometry g = base();
    g.highlight_fragments.push_back(HighlightFragment{"d1", {100, 10, 20, 10}, {}});
    cases.push_back({"empty-highlight", g, SelectionGeometryCheck::unmatched});
  }
  {
    CursorTextGeometry g = base();
    g.fragments[0].display_id = "d2";
    cases.push_back({"other-display", g, SelectionGeometryCheck::unmatched});
  }
  for (const Case& c : cases) EXPECT_EQ(check_selection_geometry(c.g), c.expected) << c.name;
}

TEST(WordEstimates, PaddingBoundsReachToTheNeighboursAndTheImageEdges) {
  // 400 x 100 pixels at (100, 200), two pixels a unit.
  const LayoutContext context{.display_id = "d1",
                              .image_width = 400,
                              .image_height = 100,
                              .scale = 2,
                              .origin_x = 100,
                              .origin_y = 200};
  const OcrWordBox alone = w("fox", 170, 30);
  const OcrWordBox sticking_out = w("fox", 390, 30);
  auto at = [](std::uint64_t start, std::uint64_t length, OcrWordBox box) {
    return CursorTextLocation{start, length, box};
  };
  // "quick brown" given in parts, with "fox" on the next line below.
  const std::vector<OcrLine> lines{{w("quickbrown", 50, 110)}, {w("fox", 110, 30, 50, 20)}};
  const TextLocations located{{{at(0, 5, w("", 50, 50)), at(5, 5, w("", 110, 50))}},
                              {{at(0, 3, w("", 110, 30, 50, 20))}}};
  struct Case {
    std::string name;
    std::vector<OcrLine> lines;
    TextLocations locations;
    OcrWordBox box;
    std::uint64_t start, end;
    LogicalRect expected;
  };
  const std::vector<Case> cases{
      {"alone", {{alone}}, {}, alone, 0, 3, {100, 200, 200, 50}},
      {"sticking-out", {{sticking_out}}, {}, sticking_out, 0, 3, {100, 200, 210, 50}},
      // The part "brown": "quick" beside it on the left, "fox" below it.
      {"neighbours", lines, located, w("", 110, 50), 5, 10, {150, 200, 150, 25}},
  };
  for (const Case& c : cases) {
    const LogicalRect got =
        compute_padding_bounds(context, c.lines, c.locations, 0, 0, c.box, c.start, c.end);
    EXPECT_DOUBLE_EQ(got.x, c.expected.x) << c.name;
    EXPECT_DOUBLE_EQ(got.y, c.expected.y) << c.name;
    EXPECT_DOUBLE_EQ(got.width, c.expected.width) << c.name;
    EXPECT_DOUBLE_EQ(got.height, c.expected.height) << c.name;
  }
}

TEST(CursorTextHitTest, APartTheRecogniserGaveIsTheWordWithItsPaddingBounds) {
  (void)testing::suite_logger();
  CursorHitTestInput in = request({{w("quickbrown", 50, 110)}}, 130, 20, "op-part");
  in.text_locations = {
      {{CursorTextLocation{0, 5, w("", 50, 50)}, CursorTextLocation{5, 5, w("", 110, 50)}}}};
  const CursorTextOutcome outcome = hit_test_cursor_text_in_ocr(in, TextGranularity::word);
  const auto* hit = std::get_if<OutcomeHit>(&outcome);
  ASSERT_NE(hit, nullptr);
  const CursorTextGeometry& word = *hit->hit.selections.word;
  EXPECT_EQ(word.recognized_text, "brown");
  EXPECT_EQ(word.geometry, GeometryFidelity::range_envelope);
  ASSERT_TRUE(word.highlight_fragments[0].padding_bounds.has_value());
  EXPECT_DOUBLE_EQ(word.highlight_fragments[0].padding_bounds->x, 150);
  EXPECT_DOUBLE_EQ(word.highlight_fragments[0].padding_bounds->width, 150);
  EXPECT_NE(with_line(hit_lines("op-part"), "anchorGeometry=provider_text_location"), "");
}

TEST(WordEstimates, RegroupsVerticalTextIntoColumnsInReadingOrder) {
  auto box = [](float x, float y, float width = 20) { return OcrWordBox{"x", x, y, width, 30}; };
  using Lines = std::vector<std::vector<std::size_t>>;
  struct Case {
    std::string name;
    std::vector<OcrWordBox> boxes;
    WritingLayout layout;
    Lines expected;
  };
  const std::vector<OcrWordBox> two_columns{box(100, 50), box(200, 40), box(101, 10), box(199, 0)};
  const std::vector<Case> cases{
      {"rl-right-column-first", two_columns, WritingLayout::vertical_rl, {{3, 1}, {2, 0}}},
      {"lr-left-column-first", two_columns, WritingLayout::vertical_lr, {{2, 0}, {3, 1}}},
      // Half the narrower width away joins; a little more opens a column.
      {"inclusive", {box(100, 0), box(110, 40)}, WritingLayout::vertical_lr, {{0, 1}}},
      {"just-past", {box(100, 0), box(110.5f, 40)}, WritingLayout::vertical_lr, {{0}, {1}}},
      // Equally close to two columns: the one opened first.
      {"tie", {box(100, 0), box(120, 0), box(110, 40)}, WritingLayout::vertical_lr, {{0, 2}, {1}}},
      {"one", {box(100, 0)}, WritingLayout::vertical_rl, {{0}}},
      {"none", {}, WritingLayout::vertical_rl, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(group_boxes_into_lines(c.boxes, c.layout), c.expected) << c.name;
}

TEST(CursorTextHitTest, ReadsVerticalTextDownItsColumns) {
  (void)testing::suite_logger();
  // Reported as one line across both columns; read as two, the right one first.
  CursorHitTestInput in =
      request({{OcrWordBox{"\xE9\x9B\xA8", 100, 10, 20, 20}, OcrWordBox{"abc", 200, 10, 20, 60}}},
              210, 50, "op-vertical");
  in.writing_layout = WritingLayout::vertical_rl;
  const CursorTextOutcome outcome = hit_test_cursor_text_in_ocr(in, TextGranularity::word);
  ASSERT_TRUE(std::holds_alternative<OutcomeHit>(outcome));
  // Two thirds down a three-letter column word: its third letter; the right column is line 0.
  const std::string anchor = with_line(hit_lines("op-vertical"), "outcome=anchor_selected");
  EXPECT_NE(anchor.find("lineIndex=0 wordIndex=0 wordUtf16Length=3 "), std::string::npos) << anchor;
  EXPECT_NE(anchor.find("proportionalAnchorUtf16=2 "), std::string::npos) << anchor;
}

// Advances of a proportional face: i, l and "-" 16; m and w 48; the rest 32;
// ink 32 high.
std::optional<ShapedTextMeasure> letter_measure(std::string_view text) {
  ShapedTextMeasure m;
  float pen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const float advance = c == 'i' || c == 'l' || c == '-' ? 16 : (c == 'm' || c == 'w' ? 48 : 32);
    m.columns.push_back(TextColumn{i, i + 1, pen, pen + advance});
    pen += advance;
  }
  m.ink_width = pen;
  m.ink_height = 32;
  return m;
}

std::optional<ShapedTextMeasure> unlaid_measure(std::string_view text) {
  std::optional<ShapedTextMeasure> m = letter_measure(text);
  m->columns.clear();
  return m;
}

// A 400 x 100 white capture with one black bar a letter, rows 10 to 23,
// each in its own 20-pixel slot from x = 110.
std::shared_ptr<const image_codec::RgbaImage> slotted_letters(std::size_t count,
                                                              std::uint32_t width = 400) {
  auto image = std::make_shared<image_codec::RgbaImage>(
      image_codec::RgbaImage{width, 100, std::vector<std::uint8_t>(width * 100 * 4, 255)});
  for (std::size_t i = 0; i < count; ++i) {
    for (std::uint32_t y = 10; y < 24; ++y) {
      for (std::size_t x = 110 + 20 * i + 2; x < 110 + 20 * i + 16; ++x) {
        std::uint8_t* p = &image->pixels[(y * std::size_t(width) + x) * 4];
        p[0] = p[1] = p[2] = 0;
      }
    }
  }
  return image;
}

TEST(CursorTextHitTest, PlacesTheCursorAndCutsTheWordByItsLaidOutLettersAndTheirInk) {
  (void)testing::suite_logger();
  // "well-known" in a 200 x 20 box at x 110: laid out 304 wide, "known" from 128.
  const std::vector<OcrLine> line{{w("well-known", 110, 200)}};
  const double shaped_x = 155 + 100.0 * 128 / 304, shaped_width = 100.0 * 176 / 304;
  struct Case {
    std::string name;
    TextMeasurer measure;
    std::shared_ptr<const image_codec::RgbaImage> pixels;
    bool box_checked;
    float cursor_x;
    std::string anchor;  // anchorGeometry and selectedAnchorUtf16
    std::string text;
    GeometryFidelity fidelity;
    double x, width;
  };
  const std::vector<Case> cases{
      {"proportional", nullptr, nullptr, false, 260,
       "selectedAnchorUtf16=7 anchorGeometry=proportional_estimate", "known",
       GeometryFidelity::proportional_subrange, 205, 50},
      {"not-laid-out", unlaid_measure, nullptr, false, 260,
       "selectedAnchorUtf16=7 anchorGeometry=proportional_estimate", "known",
       GeometryFidelity::proportional_subrange, 205, 50},
      {"shaped", letter_measure, nullptr, false, 260,
       "selectedAnchorUtf16=8 anchorGeometry=shaped_estimate", "known",
       GeometryFidelity::shaped_subrange, shaped_x, shaped_width},
      // The ink of letter i lies in [112 + 20 i, 126 + 20 i): "known" from 212 to 306.
      {"refined", letter_measure, slotted_letters(10), false, 260,
       "selectedAnchorUtf16=7 anchorGeometry=image_refined_estimate", "known",
       GeometryFidelity::shaped_subrange, 206, 47},
      {"pixels-disagree", letter_measure, slotted_letters(9), false, 260,
       "selectedAnchorUtf16=8 anchorGeometry=shaped_estimate", "known",
       GeometryFidelity::shaped_subrange, shaped_x, shaped_width},
      {"pixels-of-another-size", letter_measure, slotted_letters(10, 401), false, 260,
       "selectedAnchorUtf16=8 anchorGeometry=shaped_estimate", "known",
       GeometryFidelity::shaped_subrange, shaped_x, shaped_width},
      {"box-checked-with-pixels", letter_measure, slotted_letters(10), true, 260,
       "selectedAnchorUtf16=7 anchorGeometry=image_refined_estimate", "known",
       GeometryFidelity::shaped_subrange, 206, 47},
      // Not measured: the whole recognised word stands for the part.
      {"box-checked-without-pixels", letter_measure, nullptr, true, 260,
       "selectedAnchorUtf16=7 anchorGeometry=proportional_estimate", "known",
       GeometryFidelity::enclosing, 155, 100},
      // On the hyphen no word is found; the proportional offset (an "l") is.
      {"retried-at-the-proportional-offset", letter_measure, nullptr, false, 189,
       "proportionalAnchorUtf16=3 selectedAnchorUtf16=4 anchorGeometry=shaped_estimate", "well",
       GeometryFidelity::shaped_subrange, 155, 100.0 * 112 / 304},
  };
  for (const Case& c : cases) {
    CursorHitTestInput in = request(line, c.cursor_x, 20, "op-" + c.name);
    in.measure = c.measure;
    in.pixels = c.pixels;
    in.box_checked_shaped_estimate = c.box_checked;
    const CursorTextOutcome outcome = hit_test_cursor_text_in_ocr(in, TextGranularity::word);
    const auto* hit = std::get_if<OutcomeHit>(&outcome);
    ASSERT_NE(hit, nullptr) << c.name;
    const CursorTextGeometry& g = *hit->hit.selections.word;
    EXPECT_EQ(g.recognized_text, c.text) << c.name;
    EXPECT_EQ(g.geometry, c.fidelity) << c.name;
    ASSERT_EQ(g.fragments.size(), 1u) << c.name;
    EXPECT_NEAR(g.fragments[0].global_logical.x, c.x, 1e-4) << c.name;
    EXPECT_NEAR(g.fragments[0].global_logical.width, c.width, 1e-4) << c.name;
    EXPECT_DOUBLE_EQ(g.fragments[0].global_logical.y, 205) << c.name;
    EXPECT_EQ(g.highlight_fragments[0].global_logical.x, g.fragments[0].global_logical.x) << c.name;
    const std::string anchor = with_line(hit_lines("op-" + c.name), "outcome=anchor_selected");
    EXPECT_NE(anchor.find(c.anchor), std::string::npos) << c.name << ": " << anchor;
  }
}

TEST(CursorTextHitTest, NeitherMeasuresASentenceNorRefinesAWordTheSegmenterTakesWhole) {
  (void)testing::suite_logger();
  CursorHitTestInput in = request(fox, 135, 20, "op-whole");
  in.measure = letter_measure;
  in.pixels = slotted_letters(10);
  ASSERT_TRUE(
      std::holds_alternative<OutcomeHit>(hit_test_cursor_text_in_ocr(in, TextGranularity::word)));
  EXPECT_NE(with_line(hit_lines("op-whole"), "outcome=anchor_selected")
                .find("anchorGeometry=shaped_estimate"),
            std::string::npos);
  in.diagnostic_id = "op-whole-sentence";
  ASSERT_TRUE(std::holds_alternative<OutcomeHit>(
      hit_test_cursor_text_in_ocr(in, TextGranularity::sentence)));
  EXPECT_NE(with_line(hit_lines("op-whole-sentence"), "outcome=anchor_selected")
                .find("anchorGeometry=proportional_estimate"),
            std::string::npos);
}

TEST(WordEstimates, SplitsALineIntoRunsAtWideGaps) {
  const std::vector<OcrWordBox> boxes{w("a", 0, 10), w("b", 40, 10), w("c", 81, 10, 10, 20),
                                      w("d", 120, 10, 10, 40)};
  std::vector<WordInLine> words;
  for (std::size_t i = 0; i < boxes.size(); ++i) words.push_back(WordInLine{0, i, &boxes[i]});
  std::vector<std::vector<std::size_t>> got;
  for (const WordRun& run : split_words_into_runs(words)) {
    got.emplace_back();
    for (const WordInLine& word : run) got.back().push_back(word.word);
  }
  // 30 px (1.5 x 20) joins; 31 px parts; the smaller height counts.
  EXPECT_EQ(got, (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 3}}));
}

}  // namespace
}  // namespace velquist_lib::ocr_cursor
