#include "src/ocr_cursor/cursor_ocr_recognition.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "src/core/utf.h"
#include "src/ocr_cursor/blank_text.h"
#include "src/ocr_cursor/cursor_ocr_job_log.h"
#include "src/ocr_shared/ocr_result_lines.h"
#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/platform/files.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view shared_target = "velquist_lib::commands::ocr_shared";
constexpr std::string_view stage_name = "ocr_engine";

bool shared_debug() {
  return runtime_logging::log_enabled(runtime_logging::LogLevel::debug, shared_target);
}

std::string optional_enum(std::string_view name, const std::optional<std::int32_t>& value) {
  return value ? fmt::format("Some({}({}))", name, *value) : std::string("None");
}

std::string hex32(platform::HResult value) {
  return platform::hresult_hex(value);
}

NativeOcrJobFailure stage_failure(std::string code, std::string message,
                                  std::optional<platform::HResult> native) {
  NativeOcrJobFailure failure;
  failure.message = std::move(message);
  failure.failure_stage = std::string(stage_name);
  failure.failure_code = std::move(code);
  if (native) failure.native_error_code = hex32(*native);
  return failure;
}

NativeOcrJobFailure call_failure(std::string code, const platform::OcrCallError& error) {
  return stage_failure(std::move(code), platform::ocr_error_text(error), error.hresult);
}

struct Engine {
  std::shared_ptr<platform::OcrEngine> engine;
  std::string_view selection;
};

core::Result<Engine, platform::OcrCallError> choose_engine(std::string_view language) {
  auto explicit_engine = [&](std::string_view tag)
      -> core::Result<std::shared_ptr<platform::OcrEngine>, platform::OcrCallError> {
    auto made = platform::ocr_engine_for_language(tag);
    if (!made) return std::unexpected(made.error().error);
    return *made;
  };
  if (language.empty() || language == "auto") {
    if (auto profile = platform::ocr_engine_for_user_profile_languages())
      return Engine{*profile, "user_profile"};
    auto english = explicit_engine("en");
    if (!english) return std::unexpected(english.error());
    return Engine{*english, "english_fallback"};
  }
  if (auto chosen = explicit_engine(language)) return Engine{*chosen, "explicit"};
  auto profile = platform::ocr_engine_for_user_profile_languages();
  if (!profile) return std::unexpected(profile.error());
  return Engine{*profile, "user_profile_fallback"};
}

}  // namespace

std::size_t count_valid_word_bounds(const std::vector<commands::ocr_shared::OcrLine>& lines) {
  std::size_t count = 0;
  for (const auto& line : lines) {
    for (const auto& w : line) {
      if (std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.width) &&
          std::isfinite(w.height) && w.width > 0 && w.height > 0) {
        ++count;
      }
    }
  }
  return count;
}

RecognitionOutcome recognize_cursor_region(std::string_view diagnostic_id,
                                           std::string_view language, std::stop_token stop,
                                           const image_codec::RgbaImage& image) {
  const std::uint32_t max_dimension = platform::ocr_max_image_dimension();
  const auto prepared_from = Clock::now();
  const auto prepared_to = Clock::now();
  if (cursor_ocr_debug_enabled()) {
    runtime_logging::log_semantic_event(
        runtime_logging::SemanticLogKind::step,
        fmt::format(
            "[ocr.cursor-native.job-step] diagnosticId={} stage=ocr_input_preparation "
            "outcome=original "
            "inputWidth={} inputHeight={} outputWidth={} outputHeight={} preparationScale={:.3f} "
            "transformOwner=none interpolation=none maxImageDimension={} durationMs={}",
            diagnostic_id, image.width, image.height, image.width, image.height, 1.0, max_dimension,
            std::chrono::duration_cast<std::chrono::milliseconds>(prepared_to - prepared_from)
                .count()));
  }
  if (stop.stop_requested()) return RecognitionCancelled{};
  const auto started = Clock::now();
  log_native_job_step_started(diagnostic_id, stage_name);

  std::optional<std::filesystem::path> temp_file;
  auto finish = [&](RecognitionOutcome outcome) -> RecognitionOutcome {
    if (temp_file) commands::ocr_shared::remove_ocr_temp_file(*temp_file);
    if (auto* failure = std::get_if<NativeOcrJobFailure>(&outcome)) {
      if (stop.stop_requested()) {
        log_native_job_step_outcome(diagnostic_id, stage_name, "superseded", started);
        return RecognitionCancelled{};
      }
      log_native_job_step_failed(diagnostic_id, stage_name, failure->failure_code.value_or(""),
                                 started);
      return outcome;
    }
    log_native_job_step_outcome(diagnostic_id, stage_name, "success", started);
    return outcome;
  };

  if (image.width == 0 || image.height == 0) {
    return finish(stage_failure("software_bitmap_decode_failed",
                                "OCR decode dimensions must be non-zero", std::nullopt));
  }
  auto written = commands::ocr_shared::write_ocr_temp_bmp(image, "struct");
  if (!written)
    return finish(stage_failure("temporary_image_write_failed", written.error(), std::nullopt));
  temp_file = *written;
  std::string path = platform::path_text(*temp_file);
  for (std::size_t at; (at = path.find("\\\\?\\")) != std::string::npos;) path.erase(at, 4);

  auto decoded = platform::ocr_decode_image_file(path, stop);
  if (!decoded) {
    static constexpr std::string_view codes[] = {
        "storage_file_lookup_failed", "storage_stream_open_failed", "bitmap_decoder_create_failed",
        "software_bitmap_decode_failed"};
    return finish(call_failure(std::string(codes[static_cast<std::size_t>(decoded.error().step)]),
                               decoded.error().error));
  }
  if (shared_debug()) {
    runtime_logging::log_semantic_event(
        runtime_logging::SemanticLogKind::step,
        fmt::format("[ocr.cursor-decoder] diagnosticId={} stage=decoder_created sourceWidth={} "
                    "sourceHeight={} "
                    "requestedWidth={} requestedHeight={} pixelFormat={} alphaMode={} "
                    "transformRequested=false",
                    diagnostic_id, image.width, image.height, image.width, image.height,
                    optional_enum("BitmapPixelFormat", decoded->decoder_pixel_format),
                    optional_enum("BitmapAlphaMode", decoded->decoder_alpha_mode)));
    const platform::OcrBitmap& bitmap = *decoded->bitmap;
    runtime_logging::log_semantic_event(
        runtime_logging::SemanticLogKind::step,
        fmt::format("[ocr.cursor-decoder] diagnosticId={} stage=software_bitmap_ready "
                    "decodedWidth={} decodedHeight={} "
                    "pixelFormat={} alphaMode={}",
                    diagnostic_id, bitmap.pixel_width().value_or(0),
                    bitmap.pixel_height().value_or(0),
                    optional_enum("BitmapPixelFormat", bitmap.pixel_format()),
                    optional_enum("BitmapAlphaMode", bitmap.alpha_mode())));
  }
  auto engine = choose_engine(language);
  if (!engine) return finish(call_failure("ocr_engine_create_failed", engine.error()));
  auto recognised = engine->engine->recognize(*decoded->bitmap, stop);
  if (!recognised) return finish(call_failure("ocr_recognize_failed", recognised.error()));

  CursorOcrRecognition out;
  const std::optional<std::string> tag = engine->engine->language_tag();
  const bool left_to_right = tag && engine->engine->left_to_right().value_or(false);
  if (tag && !blank_text(*tag)) out.effective_language = *tag;
  const std::optional<double> angle = recognised->text_angle;
  std::vector<commands::ocr_shared::OcrLine> raw =
      commands::ocr_shared::collect_ocr_result_lines(*recognised);
  std::size_t raw_words = 0;
  for (const auto& line : raw) raw_words += line.size();
  const std::size_t raw_lines = raw.size();
  out.lines = commands::ocr_shared::merge_ocr_lines_into_blocks(std::move(raw));
  std::size_t merged_words = 0;
  for (const auto& line : out.lines) merged_words += line.size();
  if (shared_debug()) {
    runtime_logging::log_semantic_event(
        runtime_logging::SemanticLogKind::step,
        fmt::format("[ocr.cursor-recognition] diagnosticId={} outcome=success requestedLanguage={} "
                    "languageSelection={} effectiveLanguage={} isLtr={} detectedTextAngle={} "
                    "rawLineCount={} "
                    "rawWordCount={} mergedLineCount={} mergedWordCount={} validBoundsCount={} "
                    "geometryRemapped=false",
                    diagnostic_id, language.empty() ? std::string_view("empty") : language,
                    engine->selection, out.effective_language.value_or("unknown"),
                    left_to_right ? "true" : "false",
                    angle ? fmt::format("{:.3f}", *angle) : std::string("none"), raw_lines,
                    raw_words, out.lines.size(), merged_words, count_valid_word_bounds(out.lines)));
  }
  out.pixel_refinement_allowed = !(angle && *angle == 0.0 && left_to_right);
  return finish(std::move(out));
}

}  // namespace velquist_lib::ocr_cursor
