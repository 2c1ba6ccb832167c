#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "src/image_codec/rgba_image.h"
#include "src/ocr_shared/ocr_text_composition.h"

// Where each letter of an OCR word lies inside its box: the word's text laid
// out in the system's UI font (the shaped estimate), and those letters'
// edges moved onto the ink the captured pixels show (the refinement). Both
// are optional: a word that does not qualify, or pixels that disagree with
// the measure, give none and the caller falls back to its next estimate.
namespace velquist_lib::ocr_cursor {

// One character cluster of a measured word: its UTF-16 units [start, end)
// in the word's text, and where it lies from the ink box's left edge.
struct TextColumn {
  std::uint64_t start_utf16 = 0;
  std::uint64_t end_utf16 = 0;
  float left = 0;
  float right = 0;
};

struct ShapedTextMeasure {
  std::vector<TextColumn> columns;  // in text order; empty unless one left-to-right line
  float font_size = 64;
  float ink_height = 0;
  float ink_width = 0;
};

using TextMeasurer = std::optional<ShapedTextMeasure> (*)(std::string_view text);

// The text laid out in the system's UI font at 64 px; none when the layout fails.
std::optional<ShapedTextMeasure> measure_text_with_directwrite(std::string_view text);

// The measure of a horizontal word whose box lies inside the image and whose
// shape agrees with its text's (aspect ratios within 0.5 to 2.0 of each other).
std::optional<ShapedTextMeasure> shaped_estimate_for_word(
    const commands::ocr_shared::OcrWordBox& word, std::uint32_t image_width,
    std::uint32_t image_height, TextMeasurer measure);

// The measure's columns with their edges taken from the ink of the word's
// pixels: one ink segment per column, each of a width that agrees with its
// measured share (0.25 to 4 times). None when the box is too large, the
// background holds under a third of the box, or the segments disagree.
std::optional<std::vector<TextColumn>> refine_columns_with_pixels(
    const commands::ocr_shared::OcrWordBox& word, const ShapedTextMeasure& measure,
    const image_codec::RgbaImage& image);

// The UTF-16 offset in the word of the column nearest `x` (image pixels),
// the word's box spread over `measured_width`; none without columns.
std::optional<std::uint64_t> column_offset_at(const std::vector<TextColumn>& columns,
                                              float measured_width,
                                              const commands::ocr_shared::OcrWordBox& word,
                                              float x);

}  // namespace velquist_lib::ocr_cursor
