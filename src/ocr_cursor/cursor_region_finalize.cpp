#include "src/ocr_cursor/cursor_region_finalize.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "src/diagnostic_logging/native_ipc_timing.h"
#include "src/ocr_cursor/cursor_ocr_job_log.h"
#include "src/ocr_cursor/cursor_text_hit_test.h"
#include "src/ocr_cursor/extension_ocr_evidence.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

CursorOcrResult result_of(CursorTextOutcome outcome) {
  if (auto* hit = std::get_if<OutcomeHit>(&outcome)) return CursorOcrSuccess{std::move(hit->hit)};
  if (auto* none = std::get_if<OutcomeNoText>(&outcome))
    return CursorOcrNoText{std::move(none->effective_language)};
  if (std::holds_alternative<OutcomeAdapterUnavailable>(outcome)) return CursorOcrNoText{};
  if (auto* unavailable = std::get_if<OutcomeUnavailable>(&outcome)) {
    return CursorOcrUnavailable{std::move(unavailable->recoveries)};
  }
  auto& failed = std::get<OutcomeFailed>(outcome);
  return cursor_ocr_failure(failed.code, std::move(failed.detail));
}

CursorOcrResult finalize(ExtensionOcrFinalization& input, const std::string& id) {
  const ocr_geometry::CursorRegionProjection& projection = input.projection;
  if (!validate_cursor_region_projection(projection))
    return invalid_evidence(inconsistent_projection_text);
  auto validated = validate_extension_ocr_regions(std::move(input.regions), projection.image_size);
  if (!validated) return invalid_evidence(validated.error());
  std::shared_ptr<const image_codec::RgbaImage> pixels;
  if (input.scope == ocr_geometry::TextGranularity::word && input.source_path) {
    // The verified pixels check and refine the shaped estimate of the word.
    if (auto source = verify_extension_source_image(*input.source_path, projection.image_size);
        !source) {
      log_cursor_ocr_degraded(fmt::format(
          "[ocr.cursor.extension-image] diagnosticId={} outcome=enclosing_geometry reason={}", id,
          source.error()));
    } else {
      pixels = std::make_shared<const image_codec::RgbaImage>(std::move(*source));
    }
  }
  for (const std::string& reason : validated->dropped_reasons) {
    log_cursor_ocr_degraded(fmt::format(
        "[ocr.cursor.extension-text-locations] diagnosticId={} outcome=dropped reason={}", id,
        reason));
  }
  CursorHitTestInput hit;
  hit.diagnostic_id = id;
  hit.target_id = projection.target.id;
  hit.anchor = projection.anchor;
  hit.lines = std::move(validated->lines);
  hit.text_locations = std::move(validated->text_locations);
  hit.recognition_locale = input.recognition_locale;
  hit.effective_language = input.recognition_locale;
  hit.crop_global_logical = projection.crop_global_logical;
  hit.source_scale = projection.source_scale;
  hit.image_size = projection.image_size;
  hit.cursor_in_image = projection.cursor_in_image;
  hit.pixels = std::move(pixels);
  hit.measure = measure_text_with_directwrite;
  hit.box_checked_shaped_estimate = true;
  hit.cjk_latin_space = input.cjk_latin_space;
  hit.writing_layout = projection.writing_layout;
  hit.source = CursorOcrHitSource::extension_ocr;
  return result_of(hit_test_cursor_text_in_ocr(hit, input.scope));
}

}  // namespace

CursorOcrResult invalid_evidence(std::string message) {
  return cursor_ocr_failure(
      CursorOcrFailureCode::invalid_evidence,
      NativeOcrJobFailure{std::move(message), std::nullopt, std::nullopt, std::nullopt});
}

CursorOcrResult finalize_extension_ocr_regions(ExtensionOcrFinalization input) {
  const auto started = std::chrono::steady_clock::now();
  const std::string id = diagnostic_logging::normalize_diagnostic_operation_id(input.diagnostic_id);
  CursorOcrResult result = finalize(input, id);
  log_cursor_ocr_completion(id, result, started);
  return result;
}

}  // namespace velquist_lib::ocr_cursor
