#include "src/ocr_cursor/cursor_ocr_job.h"

#include <fmt/format.h>

#include <memory>

#include "src/ocr_cursor/cursor_ocr_job_log.h"
#include "src/ocr_cursor/cursor_ocr_recognition.h"
#include "src/ocr_cursor/cursor_region_frame.h"
#include "src/ocr_cursor/cursor_text_hit_test.h"
#include "src/ocr_cursor/highlight_capture_guard.h"
#include "src/ocr_cursor/region_picture_keep.h"
#include "src/ocr_cursor/screenshot_capture_mask.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

using Clock = std::chrono::steady_clock;

OutcomeFailed stale() {
  return OutcomeFailed{CursorOcrFailureCode::stale_target, std::nullopt};
}

OutcomeFailed job_failure(std::string message, std::string stage, std::string code,
                          std::optional<std::int32_t> native = std::nullopt) {
  NativeOcrJobFailure detail{std::move(message), std::move(stage), std::move(code), std::nullopt};
  if (native) detail.native_error_code = platform::hresult_hex(*native);
  return OutcomeFailed{CursorOcrFailureCode::ocr_failed, std::move(detail)};
}

std::string_view outcome_word(const CursorTextOutcome& outcome) {
  switch (outcome.index()) {
    case 0:
      return "hit";
    case 1:
      return "no_text";
    case 2:
      return "not_applicable";
    case 3:
      return "unavailable";
    default:
      return "failed";
  }
}

// Hands the region's picture memory back to the keep for the next lookup,
// whichever way the job ends, once nothing else holds the picture.
class PictureGiveBack {
 public:
  PictureGiveBack(shell::App& app, image_codec::RgbaImage picture)
      : app_(app), picture_(std::make_shared<image_codec::RgbaImage>(std::move(picture))) {}
  PictureGiveBack(const PictureGiveBack&) = delete;
  PictureGiveBack& operator=(const PictureGiveBack&) = delete;
  ~PictureGiveBack() {
    if (picture_.use_count() == 1) give_back_region_picture(app_, std::move(picture_->pixels));
  }
  const std::shared_ptr<image_codec::RgbaImage>& picture() const { return picture_; }

 private:
  shell::App& app_;
  std::shared_ptr<image_codec::RgbaImage> picture_;
};

}  // namespace

std::optional<ObservedCursorTarget> observe_cursor_target(platform::Point cursor) {
  const platform::Hwnd window = platform::window_from_point(cursor);
  if (!window) return std::nullopt;
  const platform::Hwnd root = platform::get_ancestor(window, platform::ga::root);
  if (!root || !platform::is_window_visible(root)) return std::nullopt;
  platform::ProcessId process = 0;
  platform::get_window_thread_process_id(root, &process);
  if (process == 0) return std::nullopt;
  return ObservedCursorTarget{root, process};
}

bool cursor_target_still_current(const CursorOcrJobRequest& request) {
  auto resolved = ocr_geometry::resolve_desktop_point_at(request.cursor.x, request.cursor.y);
  if (!resolved) return false;
  const std::optional<ObservedCursorTarget> now = observe_cursor_target(request.cursor);
  if (!now || !request.target || now->root_window != request.target->root_window ||
      now->process_id != request.target->process_id) {
    return false;
  }
  if (resolved->point.display_id != request.anchor.display_id ||
      resolved->point.global_logical.x != request.anchor.global_logical.x ||
      resolved->point.global_logical.y != request.anchor.global_logical.y) {
    return false;
  }
  auto plan = ocr_geometry::plan_cursor_capture_region(resolved->point, resolved->topology,
                                                       request.plan.writing_layout);
  return plan && *plan == request.plan;
}

CursorTextOutcome run_cursor_ocr_native_job(const CursorOcrJobRequest& request,
                                            std::stop_token stop) {
  const std::string& id = request.diagnostic_id;
  if (stop.stop_requested() || !request.target || !cursor_target_still_current(request))
    return stale();

  const auto preparation = Clock::now();
  log_native_job_step_started(id, "capture_preparation");
  auto own = prepare_ocr_highlight_for_own_capture();
  if (!own) {
    log_native_job_step_failed(id, "capture_preparation", "highlight_capture_guard_failed",
                               preparation);
    std::optional<std::int32_t> native;
    if (own.error().remained_visible == 1)
      native = static_cast<std::int32_t>(own.error().native_error_code);
    return job_failure(own.error().message, "highlight_exclusion", "highlight_capture_guard_failed",
                       native);
  }
  // Given back once the job ends, whichever way it ends.
  HeldHighlightExclusion own_exclusion(*own);
  auto mask = apply_screenshot_capture_mask(*request.application_handle, false, true);
  if (!mask) {
    log_native_job_step_failed(id, "capture_preparation", "capture_window_mask_failed",
                               preparation);
    return job_failure(mask.error(), "frame_capture", "capture_window_mask_failed");
  }
  // The guard ends its life when it goes out of scope, before the own
  // exclusion above is given back, on every path.
  log_native_job_step_outcome(id, "capture_preparation", "success", preparation);

  const auto frame_started = Clock::now();
  log_native_job_step_started(id, "frame_capture");
  const auto region_started = Clock::now();
  log_native_job_step_started(id, "region_capture");
  auto frame = capture_cursor_region_frame(request.cursor.x, request.cursor.y, request.plan, id,
                                           take_region_picture(*request.application_handle));
  if (!frame) {
    log_native_job_step_failed(id, "region_capture", frame.error().code, region_started);
  } else if (cursor_ocr_debug_enabled()) {
    runtime_logging::log_semantic_event(
        runtime_logging::SemanticLogKind::step,
        fmt::format(
            "[ocr.cursor-native.job-step] diagnosticId={} stage=region_capture outcome=success "
            "captureMode=windows_graphics_capture cursorCaptureEnabled={} borderMode={} "
            "sessionLifetime=single_frame regionX={} regionY={} regionWidth={} regionHeight={} "
            "durationMs={}",
            id, frame->cursor_capture_enabled ? "true" : "false",
            frame->border ? "system_default" : "not_required_requested", frame->crop.x,
            frame->crop.y, frame->crop.width, frame->crop.height,
            milliseconds_since(region_started)));
  }

  const auto restore_started = Clock::now();
  log_native_job_step_started(id, "capture_restore");
  if (auto released = release_screenshot_capture_mask(*mask); !released) {
    log_native_job_step_failed(id, "capture_restore", "capture_window_restore_failed",
                               restore_started);
    log_native_job_step_failed(id, "frame_capture", "capture_window_restore_failed", frame_started);
    return job_failure(released.error(), "frame_capture", "capture_window_restore_failed");
  }
  log_native_job_step_outcome(id, "capture_restore", "success", restore_started);
  if (!frame) {
    log_native_job_step_failed(id, "frame_capture", frame.error().code, frame_started);
    const CursorRegionCaptureError& error = frame.error();
    return job_failure(error.message, std::string(cursor_region_failure_stage_text(error.stage)),
                       error.code, error.hresult);
  }
  log_native_job_step_outcome(id, "frame_capture", "success", frame_started);
  const PictureGiveBack kept(*request.application_handle, std::move(frame->image));
  const image_codec::RgbaImage& picture = *kept.picture();
  if (stop.stop_requested()) return stale();

  RecognitionOutcome recognised = recognize_cursor_region(id, request.language, stop, picture);
  if (std::holds_alternative<RecognitionCancelled>(recognised)) return stale();
  if (auto* failure = std::get_if<NativeOcrJobFailure>(&recognised)) {
    return OutcomeFailed{CursorOcrFailureCode::ocr_failed, std::move(*failure)};
  }
  CursorOcrRecognition& recognition = std::get<CursorOcrRecognition>(recognised);
  if (stop.stop_requested() || !cursor_target_still_current(request)) return stale();

  const auto hit_started = Clock::now();
  log_native_job_step_started(id, "hit_finalize");
  CursorHitTestInput input;
  input.diagnostic_id = id;
  input.target_id = ocr_geometry::format_cursor_target_identity(request.target->process_id,
                                                                request.target->root_window);
  input.anchor = request.anchor;
  input.lines = std::move(recognition.lines);
  input.recognition_locale = request.language;
  input.effective_language = recognition.effective_language;
  input.crop_global_logical = request.plan.crop_global_logical;
  input.source_scale = request.plan.source_scale;
  input.image_size = {picture.width, picture.height};
  input.cursor_in_image = frame->cursor_in_image;
  input.pixels = kept.picture();
  // Every word is measured; where its pixels disagree the measure still stands.
  input.measure = measure_text_with_directwrite;
  input.box_checked_shaped_estimate = false;
  input.cjk_latin_space = request.cjk_latin_space;
  input.writing_layout = request.plan.writing_layout;
  input.source = CursorOcrHitSource::native_ocr;
  CursorTextOutcome outcome = hit_test_cursor_text_in_ocr(input, request.scope);
  log_native_job_step_outcome(id, "hit_finalize", outcome_word(outcome), hit_started);
  return outcome;
}

}  // namespace velquist_lib::ocr_cursor
