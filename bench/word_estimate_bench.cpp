// The word estimates the hit test adds to each press of the lookup shortcut:
// - laying a word's text out in the UI font (the stand-in's FreeType), per word;
// - the pixel refinement of the largest word box it reads (1,000,000 pixels,
//   read twice); the goal for both is well under a millisecond per ordinary
//   word and under 20 ms for the largest box, beside an OCR pass of hundreds.
#include <benchmark/benchmark.h>

#include <vector>

#include "src/ocr_cursor/shaped_word_estimate.h"

namespace {

using velquist_lib::ocr_cursor::measure_text_with_directwrite;
using velquist_lib::ocr_cursor::refine_columns_with_pixels;

void BM_MeasureWord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(measure_text_with_directwrite("well-known"));
}
BENCHMARK(BM_MeasureWord)->Unit(benchmark::kMicrosecond);

void BM_RefineLargestBox(benchmark::State& state) {
  // White, with two black letters, each a third of the box wide.
  velquist_lib::image_codec::RgbaImage image{1000, 1000,
                                             std::vector<std::uint8_t>(1000 * 1000 * 4, 255)};
  for (std::uint32_t y = 300; y < 700; ++y) {
    for (std::uint32_t x = 100; x < 433; ++x) image.pixels[(y * 1000 + x) * 4 + 1] = 0;
    for (std::uint32_t x = 566; x < 900; ++x) image.pixels[(y * 1000 + x) * 4 + 1] = 0;
  }
  const velquist_lib::commands::ocr_shared::OcrWordBox word{"ab", 0, 0, 1000, 1000};
  const velquist_lib::ocr_cursor::ShapedTextMeasure measure{
      {{0, 1, 0, 50}, {1, 2, 50, 100}}, 64, 100, 100};
  for (auto _ : state) {
    auto refined = refine_columns_with_pixels(word, measure, image);
    if (!refined) state.SkipWithError("the two letters were not found");
    benchmark::DoNotOptimize(refined);
  }
}
BENCHMARK(BM_RefineLargestBox)->Unit(benchmark::kMillisecond);

}  // namespace
