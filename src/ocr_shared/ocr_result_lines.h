#pragma once

#include <vector>

#include "src/ocr_shared/ocr_text_composition.h"
#include "src/platform/ocr_engine.h"

// The engine's lines as word boxes, for both the renderer's OCR and the
// cursor's: blank words and lines left without words are dropped, the
// engine's order is kept.
namespace velquist_lib::commands::ocr_shared {

std::vector<OcrLine> collect_ocr_result_lines(const platform::OcrRecognition& recognition);

}  // namespace velquist_lib::commands::ocr_shared
