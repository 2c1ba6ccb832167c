#include "src/ocr_cursor/sentence_rows.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include "src/core/utf.h"
#include "src/ocr_geometry/spatial_text_layout.h"
#include "src/platform/text_segmentation.h"

namespace velquist_lib::ocr_cursor {

namespace {

constexpr double size_ratio_limit = 1.5;
constexpr double overlap_gap_factor = 0.25;
constexpr double line_gap_factor = 1.2;
constexpr double left_edge_factor = 0.75;
constexpr std::size_t glyph_row_limit = 12;

std::u32string code_points(std::string_view text) {
  const std::u16string units = core::utf8_to_utf16(text);
  std::u32string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

bool finite_positive(const SentenceRow& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.width) &&
         std::isfinite(r.height) && std::isfinite(r.text_size) && r.width > 0 && r.height > 0;
}

double overlap(const SentenceRow& a, const SentenceRow& b) {
  return std::max(0.0, std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left));
}

bool terminal(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026' || c == U'\u3002' ||
         c == U'\uFF01' || c == U'\uFF1F';
}

bool continuing(char32_t c) {
  return c == U',' || c == U'-' || c == U':' || c == U';' || (c >= U'\u2010' && c <= U'\u2015') ||
         c == U'\uFF0C' || c == U'\uFF1A' || c == U'\uFF1B';
}

std::optional<platform::LetterCase> first_cased_letter(const SentenceRow& row) {
  for (const RowWord& w : row.words) {
    for (char32_t c : code_points(w.box.text)) {
      const platform::LetterCase kind = platform::letter_case(c);
      if (kind != platform::LetterCase::none) return kind;
    }
  }
  return std::nullopt;
}

std::optional<char32_t> last_visible_character(const SentenceRow& row) {
  for (auto w = row.words.rbegin(); w != row.words.rend(); ++w) {
    const std::u32string text = code_points(w->box.text);
    for (auto c = text.rbegin(); c != text.rend(); ++c)
      if (!ocr_geometry::is_unicode_white_space(*c)) return *c;
  }
  return std::nullopt;
}

bool ends_sentence(const SentenceRow& row) {
  const std::optional<char32_t> last = last_visible_character(row);
  return last && terminal(*last);
}

// Characters that are neither white space nor ASCII punctuation.
std::size_t glyph_count(const SentenceRow& row) {
  std::size_t n = 0;
  for (const RowWord& w : row.words) {
    for (char32_t c : code_points(w.box.text)) {
      const bool ascii_punctuation = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                                     (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
      if (!ocr_geometry::is_unicode_white_space(c) && !ascii_punctuation) ++n;
    }
  }
  return n;
}

std::pair<std::size_t, std::size_t> expand_flowing_lines(
    const std::vector<const SentenceRow*>& rows, std::size_t i) {
  std::size_t first = i, last = i;
  while (first > 0 && lines_flow_together(*rows[first - 1], *rows[first])) --first;
  while (last + 1 < rows.size() && lines_flow_together(*rows[last], *rows[last + 1])) ++last;
  return {first, last};
}

}  // namespace

std::vector<SentenceRow> build_sentence_rows(const std::vector<OcrLine>& lines,
                                             WritingLayout layout) {
  std::vector<SentenceRow> rows;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::vector<OcrWordBox> flow;
    flow.reserve(lines[l].size());
    for (const OcrWordBox& box : lines[l]) flow.push_back(flow_relative_box(box, layout));
    std::vector<WordInLine> words;
    for (std::size_t w = 0; w < flow.size(); ++w)
      if (valid_word_box(flow[w])) words.push_back(WordInLine{l, w, &flow[w]});
    std::stable_sort(words.begin(), words.end(),
                     [](const WordInLine& a, const WordInLine& b) { return a.box->x < b.box->x; });
    for (const WordRun& run : split_words_into_runs(words)) {
      SentenceRow row;
      row.line = l;
      double top = run.front().box->y;
      double bottom = top + double(run.front().box->height);
      std::vector<float> heights;
      for (const WordInLine& w : run) {
        row.words.push_back(RowWord{w.word, *w.box});
        top = std::min(top, double(w.box->y));
        bottom = std::max(bottom, double(w.box->y) + double(w.box->height));
        heights.push_back(w.box->height);
      }
      std::stable_sort(heights.begin(), heights.end());
      row.left = run.front().box->x;
      row.width = double(run.back().box->x) + double(run.back().box->width) - row.left;
      row.top = top;
      row.height = bottom - top;
      row.text_size = heights[heights.size() / 2];
      rows.push_back(std::move(row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const SentenceRow& a, const SentenceRow& b) {
    const auto by_top = std::strong_order(a.top, b.top);
    return by_top != 0 ? by_top < 0 : std::strong_order(a.left, b.left) < 0;
  });
  return rows;
}

bool lines_flow_together(const SentenceRow& a, const SentenceRow& b) {
  if (!finite_positive(a) || !finite_positive(b) || b.top < a.top) return false;
  const double m = std::min(a.text_size, b.text_size), big = std::max(a.text_size, b.text_size);
  if (!(m > 0) || big / m > size_ratio_limit) return false;
  const double gap = b.top - (a.top + a.height);
  if (gap < -overlap_gap_factor * m || gap > line_gap_factor * big) return false;
  return overlap(a, b) >= 0.5 * std::min(a.width, b.width) ||
         std::abs(a.left - b.left) <= left_edge_factor * big;
}

bool line_continues_sentence(const SentenceRow& previous, const SentenceRow& next) {
  if (!lines_flow_together(previous, next)) return false;
  const std::optional<char32_t> last = last_visible_character(previous);
  if (last && terminal(*last)) return false;
  if (first_cased_letter(next) == platform::LetterCase::lower) return true;
  return last && continuing(*last);
}

std::vector<const SentenceRow*> select_sentence_rows(const std::vector<SentenceRow>& rows,
                                                     std::size_t line, std::size_t word,
                                                     WritingLayout layout) {
  const SentenceRow* anchor = nullptr;
  for (const SentenceRow& row : rows) {
    if (row.line != line) continue;
    if (std::any_of(row.words.begin(), row.words.end(),
                    [&](const RowWord& w) { return w.word == word; }))
      anchor = &row;
  }
  if (!anchor) return {};
  std::vector<const SentenceRow*> column;
  std::size_t a = 0;
  for (const SentenceRow& row : rows) {
    const double narrower = std::min(row.width, anchor->width);
    const bool overlapping = narrower > 0 && overlap(row, *anchor) >= 0.5 * narrower;
    const bool aligned = std::abs(row.left - anchor->left) <=
                         left_edge_factor * std::max(row.text_size, anchor->text_size);
    if (&row == anchor) a = column.size();
    if (&row == anchor || overlapping || aligned) column.push_back(&row);
  }
  auto range = [&](std::size_t start, std::size_t end) {
    return std::vector<const SentenceRow*>(column.begin() + std::ptrdiff_t(start),
                                           column.begin() + std::ptrdiff_t(end) + 1);
  };
  if (!first_cased_letter(*anchor)) {
    const auto [b0, b1] = expand_flowing_lines(column, a);
    if (layout != WritingLayout::horizontal && b1 > b0 &&
        std::none_of(column.begin() + std::ptrdiff_t(b0), column.begin() + std::ptrdiff_t(b1) + 1,
                     [](const SentenceRow* r) { return glyph_count(*r) > glyph_row_limit; }))
      return range(a, a);
    std::optional<std::size_t> end;
    for (std::size_t k = a; k <= b1 && !end; ++k)
      if (ends_sentence(*column[k])) end = k;
    if (!end) return range(a, a);
    std::size_t start = b0;
    for (std::size_t k = a; k > b0; --k) {
      if (ends_sentence(*column[k - 1])) {
        start = k;
        break;
      }
    }
    return range(start, *end);
  }
  std::size_t start = a, end = a;
  while (start > 0 && line_continues_sentence(*column[start - 1], *column[start])) --start;
  while (end + 1 < column.size() && line_continues_sentence(*column[end], *column[end + 1])) ++end;
  if (start == a && end == a) {
    const auto [b0, b1] = expand_flowing_lines(column, a);
    if (b1 == b0 + 1 && !ends_sentence(*column[b0]) && ends_sentence(*column[b1])) {
      const double c0 = column[b0]->left + column[b0]->width / 2;
      const double c1 = column[b1]->left + column[b1]->width / 2;
      if (std::abs(c0 - c1) <=
          left_edge_factor * std::max(column[b0]->text_size, column[b1]->text_size))
        return range(b0, b1);
    }
  }
  return range(start, end);
}

}  // namespace velquist_lib::ocr_cursor
