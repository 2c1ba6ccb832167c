#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "src/ocr_cursor/word_estimates.h"

// Which rows of recognised text hold the sentence around the anchor word:
// rows are the runs of each line; a sentence runs on from one row into the
// next when they flow together (one above the other, alike in size, close)
// and the first does not end it (a terminal mark) while the next goes on in
// lower case or after a comma, dash or colon. Text without case (Chinese,
// Japanese, digits) reads on to the first terminal mark in its block. Pure.
namespace velquist_lib::ocr_cursor {

struct RowWord {
  std::size_t word = 0;  // index in its line
  OcrWordBox box;        // flow-relative for vertical text, with its text
};

struct SentenceRow {
  std::size_t line = 0;
  std::vector<RowWord> words;  // ordered by left edge
  double left = 0, top = 0, width = 0, height = 0;
  double text_size = 0;  // the median word height
};

// Every line's runs, ordered by top, then left.
std::vector<SentenceRow> build_sentence_rows(const std::vector<OcrLine>& lines,
                                             WritingLayout layout);

bool lines_flow_together(const SentenceRow& upper, const SentenceRow& lower);
bool line_continues_sentence(const SentenceRow& previous, const SentenceRow& next);

// The rows, in reading order, of the sentence context of the word at
// (`line`, `word`); empty when no row holds it.
std::vector<const SentenceRow*> select_sentence_rows(const std::vector<SentenceRow>& rows,
                                                     std::size_t line, std::size_t word,
                                                     WritingLayout layout);

}  // namespace velquist_lib::ocr_cursor
