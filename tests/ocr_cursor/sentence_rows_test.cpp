// The rows a sentence runs over: rows that flow together (one above the
// other, alike in size, close, aligned), the first not ending the sentence
// and the next going on in lower case or after a comma, dash or colon; text
// without case reads on to the first terminal mark of its block.
#include "src/ocr_cursor/sentence_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ocr_cursor/cursor_text_hit_test.h"
#include "src/platform/text_segmentation.h"

namespace velquist_lib::ocr_cursor {
namespace {

using commands::ocr_shared::OcrLine;

// One line of words 20 high at `top`, each word 10 px a character and 10 px apart.
OcrLine line_of(std::vector<std::string> words, float top, float left = 10) {
  OcrLine line;
  for (std::string& text : words) {
    const float width = 10.0f * float(text.size());
    line.push_back(OcrWordBox{std::move(text), left, top, width, 20});
    left += width + 10;
  }
  return line;
}

std::string joined(const std::vector<const SentenceRow*>& rows) {
  std::string out;
  for (const SentenceRow* row : rows) {
    if (!out.empty()) out += " / ";
    for (std::size_t i = 0; i < row->words.size(); ++i)
      out += (i ? " " : "") + row->words[i].box.text;
  }
  return out;
}

TEST(SentenceRows, FollowASentenceOverTheRowsItRunsOn) {
  struct Case {
    std::string name;
    std::vector<OcrLine> lines;
    std::size_t anchor_line;
    std::string rows;
  };
  const std::vector<Case> cases{
      {"lower-case-goes-on",
       {line_of({"The", "quick", "brown"}, 10), line_of({"fox", "jumps."}, 34)},
       1,
       "The quick brown / fox jumps."},
      {"a-full-stop-ends-it",
       {line_of({"It", "rained."}, 10), line_of({"fox", "jumps."}, 34)},
       1,
       "fox jumps."},
      {"after-a-comma",
       {line_of({"In", "London,"}, 10), line_of({"Fox", "jumps."}, 34)},
       1,
       "In London, / Fox jumps."},
      // Neither side goes on, but two centred rows, the second ending it, are one.
      {"two-centred-rows",
       {line_of({"Breaking", "News"}, 10, 40), line_of({"Fox", "Jumps."}, 34, 55)},
       1,
       "Breaking News / Fox Jumps."},
      {"off-centre",
       {line_of({"Breaking", "News"}, 10, 10), line_of({"Fox", "Jumps."}, 34, 200)},
       1,
       "Fox Jumps."},
      // Too far below (more than 1.2 times the size), or too much larger, does not flow.
      {"far-below",
       {line_of({"The", "quick"}, 10), line_of({"fox", "jumps."}, 60)},
       1,
       "fox jumps."},
      {"no-case-reads-to-the-mark",
       {line_of({"\xE6\x9D\xB1\xE4\xBA\xAC"}, 10), line_of({"\xE6\x99\xB4\xE3\x80\x82"}, 34),
        line_of({"\xE9\x9B\xA8"}, 58)},
       0,
       "\xE6\x9D\xB1\xE4\xBA\xAC / \xE6\x99\xB4\xE3\x80\x82"},
  };
  for (const Case& c : cases) {
    const std::vector<SentenceRow> rows = build_sentence_rows(c.lines, WritingLayout::horizontal);
    EXPECT_EQ(joined(select_sentence_rows(rows, c.anchor_line, 0, WritingLayout::horizontal)),
              c.rows)
        << c.name;
  }
}

TEST(SentenceRows, TheHitTestCutsTheSentenceFromThoseRows) {
  CursorHitTestInput in;
  in.diagnostic_id = "op-rows";
  in.target_id = "0000002a00000100";
  in.anchor = DesktopPoint{"d1", {150, 210}};
  in.lines = {line_of({"The", "quick", "brown"}, 10), line_of({"fox", "jumps.", "It"}, 34)};
  in.crop_global_logical = LogicalRect{100, 200, 200, 50};
  in.source_scale = 2;
  in.image_size = {400, 100};
  in.cursor_in_image = {20, 44};  // on "fox"
  const CursorTextOutcome outcome =
      hit_test_cursor_text_in_ocr(in, ocr_geometry::TextGranularity::sentence);
  const auto* hit = std::get_if<OutcomeHit>(&outcome);
  ASSERT_NE(hit, nullptr);
  const CursorTextGeometry& sentence = *hit->hit.selections.sentence;
  EXPECT_EQ(sentence.recognized_text, "The quick brown fox jumps.");
  // Five words on two rows: five fragments, one highlight a row.
  EXPECT_EQ(sentence.fragments.size(), 5u);
  EXPECT_EQ(sentence.highlight_fragments.size(), 2u);
}

TEST(SentenceRows, LetterCaseFollowsUnicode) {
  struct Case {
    char32_t c;
    platform::LetterCase expected;
  };
  const std::vector<Case> cases{
      {U'a', platform::LetterCase::lower},      {U'A', platform::LetterCase::upper},
      {U'\u00DF', platform::LetterCase::lower}, {U'\u03A3', platform::LetterCase::upper},
      {U'\u6771', platform::LetterCase::none},  {U'7', platform::LetterCase::none}};
  for (const Case& c : cases)
    EXPECT_EQ(platform::letter_case(c.c), c.expected) << std::uint32_t(c.c);
}

}  // namespace
}  // namespace velquist_lib::ocr_cursor
