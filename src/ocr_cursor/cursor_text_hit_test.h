#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/image_codec/rgba_image.h"
#include "src/ocr_cursor/cursor_ocr_result.h"
#include "src/ocr_cursor/shaped_word_estimate.h"
#include "src/ocr_cursor/word_estimates.h"
#include "src/ocr_shared/ocr_text_composition.h"

// Finds the word and the sentence under the cursor in recognised lines and
// places them on the desktop: image pixels map to global logical units
// through the crop's origin and the source scale. The anchor word is the one
// whose box holds the cursor (the nearest centre among several), else the
// nearest of a run of words the cursor rests beside; the offset inside it is
// the recogniser's own part under the cursor, else the letter under it when
// the word's text is laid out (and its letters' edges taken from the
// captured pixels where they agree), else in proportion to its box; the word and the sentence are
// cut around that offset by the word and sentence segmenters in the composed text of the lines (the
// sentence in the rows that hold its context). Each step is logged in the hit test's own lines.
namespace velquist_lib::ocr_cursor {

struct CursorHitTestInput {
  std::string diagnostic_id;
  std::string target_id;
  DesktopPoint anchor;
  std::vector<commands::ocr_shared::OcrLine> lines;  // merged rows
  // Per line, per word: the word's parts, when the recogniser gave them; the
  // part under the cursor is then the word.
  std::vector<std::vector<std::vector<CursorTextLocation>>> text_locations;
  std::optional<std::string> recognition_locale;
  std::optional<std::string> effective_language;
  LogicalRect crop_global_logical;
  double source_scale = 1;
  ocr_geometry::ImageSize image_size;  // of the image the words refer to
  ocr_geometry::ImagePoint cursor_in_image;
  // The captured image the words were read from; used only when its size is `image_size`.
  std::shared_ptr<const image_codec::RgbaImage> pixels;
  // Lays a word's text out for the shaped estimate; none leaves the offset proportional.
  TextMeasurer measure = nullptr;
  // The shaped estimate only for words whose box and pixels agree with it.
  bool box_checked_shaped_estimate = false;
  bool cjk_latin_space = false;
  WritingLayout writing_layout = WritingLayout::horizontal;
  CursorOcrHitSource source = CursorOcrHitSource::native_ocr;
};

CursorTextOutcome hit_test_cursor_text_in_ocr(const CursorHitTestInput& input,
                                              ocr_geometry::TextGranularity granularity);

}  // namespace velquist_lib::ocr_cursor
