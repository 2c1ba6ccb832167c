#include "src/ocr_cursor/cursor_region_capture.h"

#include <fmt/format.h>

#include <chrono>

#include "src/diagnostic_logging/native_ipc_timing.h"
#include "src/managed_image/managed_image_registration.h"
#include "src/managed_image/screen_capture_failure.h"
#include "src/ocr_cursor/cursor_ocr_job.h"
#include "src/ocr_cursor/cursor_ocr_job_log.h"
#include "src/ocr_cursor/highlight_capture_guard.h"
#include "src/ocr_cursor/region_picture_keep.h"
#include "src/ocr_cursor/screenshot_capture_mask.h"
#include "src/ocr_shared/ocr_upscale.h"
#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

using Clock = std::chrono::steady_clock;
namespace mi = commands::managed_image;

void log_region_step(const std::string& message) {
  runtime_logging::log_semantic_event(runtime_logging::SemanticLogKind::step, message);
}

ScreenshotCursorRegionFailure failure(ScreenCaptureFailureReason reason,
                                      CursorRegionFailureStage stage, std::string code,
                                      std::string_view message) {
  // Both enumerations list the reasons in one order.
  const auto shared_reason = static_cast<mi::ScreenCaptureFailureReason>(static_cast<int>(reason));
  return ScreenshotCursorRegionFailure{reason, stage, std::move(code),
                                       mi::describe_screen_capture_failure(shared_reason, message)};
}

ScreenshotCursorRegionFailure provider_failed(CursorRegionFailureStage stage, std::string code,
                                              std::string_view message) {
  return failure(ScreenCaptureFailureReason::provider_failed, stage, std::move(code), message);
}

void log_completion(std::string_view id, const ScreenshotCursorRegionReply& reply,
                    Clock::time_point started) {
  if (!cursor_ocr_debug_enabled()) return;
  const long long duration = milliseconds_since(started);
  if (std::holds_alternative<ScreenshotCursorRegionSuccess>(reply)) {
    log_region_step(
        fmt::format("[ocr.cursor-region.completed] diagnosticId={} outcome=success durationMs={}",
                    id, duration));
    return;
  }
  const auto& f = std::get<ScreenshotCursorRegionFailure>(reply);
  const bool unavailable = f.reason == ScreenCaptureFailureReason::not_granted ||
                           f.reason == ScreenCaptureFailureReason::provider_unavailable;
  log_region_step(fmt::format(
      "[ocr.cursor-region.completed] diagnosticId={} outcome={} reason={} failureStage={} "
      "failureCode={} durationMs={}",
      id, unavailable ? "unavailable" : "failed", screen_capture_failure_reason_text(f.reason),
      cursor_region_failure_stage_text(f.stage), f.code, duration));
}

// The capture itself, from the resolved point to the imported image; every
// hold it takes is given back before it returns.
ScreenshotCursorRegionReply capture(shell::App& app, const mi::ManagedImageStore& store,
                                    const CursorRegionCaptureRequest& request,
                                    const std::string& id) {
  auto desktop = ocr_geometry::resolve_desktop_point_at(request.x, request.y);
  if (!desktop) {
    return provider_failed(CursorRegionFailureStage::desktop_context, "provider_failed",
                           "desktop context is unavailable: DesktopContextObservationFailed");
  }
  auto plan = ocr_geometry::plan_cursor_capture_region(desktop->point, desktop->topology,
                                                       request.writing_layout);
  if (!plan) {
    return failure(ScreenCaptureFailureReason::invalid_rectangle,
                   CursorRegionFailureStage::desktop_context, "invalid_rectangle",
                   "cursor region is outside desktop topology");
  }
  if (cursor_ocr_debug_enabled()) {
    log_region_step(fmt::format(
        "[ocr.cursor-region.step] diagnosticId={} stage=desktop_context outcome=success", id));
  }
  const std::optional<ObservedCursorTarget> target =
      observe_cursor_target(platform::Point{request.x, request.y});

  auto own = prepare_ocr_highlight_for_own_capture();
  if (!own) {
    return provider_failed(CursorRegionFailureStage::highlight_exclusion,
                           "highlight_exclusion_failed", own.error().message);
  }
  HeldHighlightExclusion own_exclusion(*own);
  if (cursor_ocr_debug_enabled()) {
    log_region_step(fmt::format(
        "[ocr.cursor-native.step] diagnosticId={} stage=highlight_exclusion outcome=success "
        "mode={} "
        "nativeErrorCode={}",
        id, own_capture_exclusion_outcome_text(own->outcome),
        own->outcome == 2
            ? platform::hresult_hex(static_cast<platform::HResult>(own->native_error_code))
            : std::string("none")));
  }

  auto mask = apply_screenshot_capture_mask(app, false, true);
  if (!mask)
    return provider_failed(CursorRegionFailureStage::frame_capture, "capture_window_mask_failed",
                           mask.error());
  // The guard ends its life when it goes out of scope, before the own
  // exclusion above is given back, on every way out.
  auto frame =
      capture_cursor_region_frame(request.x, request.y, *plan, id, take_region_picture(app));
  if (auto released = release_screenshot_capture_mask(*mask); !released) {
    return provider_failed(CursorRegionFailureStage::frame_capture,
                           "capture_window_mask_restore_failed", released.error());
  }
  if (!frame)
    return failure(frame.error().reason, frame.error().stage, frame.error().code,
                   frame.error().message);

  const std::uint32_t captured_width = frame->image.width;
  const ocr_geometry::ImagePoint cursor = frame->cursor_in_image;
  std::optional<std::filesystem::path> written;
  ocr_geometry::ImageSize size;
  {
    image_codec::RgbaImage image =
        commands::ocr_shared::upscale_image_for_ocr(std::move(frame->image));
    auto file = commands::ocr_shared::write_ocr_temp_bmp(image, "extension");
    size = ocr_geometry::ImageSize{image.width, image.height};
    give_back_region_picture(app, std::move(image.pixels));
    if (!file) {
      return provider_failed(CursorRegionFailureStage::artifact_write,
                             "temporary_image_write_failed", file.error());
    }
    written = *file;
  }
  if (cursor_ocr_debug_enabled()) {
    log_region_step(fmt::format(
        "[ocr.cursor-region.step] diagnosticId={} stage=artifact_write outcome=success width={} "
        "height={}",
        id, size.width, size.height));
  }
  release_screenshot_capture_guard(*mask);
  own_exclusion.give_back();

  std::optional<ocr_geometry::CursorRegionProjection> projection;
  if (target) {
    const double r = captured_width == 0 ? 1.0 : static_cast<double>(size.width) / captured_width;
    ocr_geometry::CursorRegionProjection p;
    p.writing_layout = request.writing_layout;
    p.target.id =
        ocr_geometry::format_cursor_target_identity(target->process_id, target->root_window);
    p.anchor = plan->anchor;
    p.crop_global_logical = plan->crop_global_logical;
    p.source_scale = plan->source_scale * r;
    p.cursor_in_image = ocr_geometry::ImagePoint{cursor.x * static_cast<float>(r),
                                                 cursor.y * static_cast<float>(r)};
    p.image_size = size;
    projection = std::move(p);
  }
  auto imported = mi::import_managed_image_file(store, *written);
  commands::ocr_shared::remove_ocr_temp_file(*written);
  if (!imported) {
    return provider_failed(CursorRegionFailureStage::artifact_write, "managed_image_import_failed",
                           imported.error().cause_summary);
  }
  return ScreenshotCursorRegionSuccess{std::move(*imported), std::move(projection)};
}

}  // namespace

core::Json to_json(const ScreenshotCursorRegionReply& reply) {
  if (const auto* success = std::get_if<ScreenshotCursorRegionSuccess>(&reply)) {
    core::Json out{{"status", "success"},
                   {"image", commands::managed_image::to_json(success->image)}};
    if (success->projection) out["projection"] = ocr_geometry::to_json(*success->projection);
    return out;
  }
  const auto& f = std::get<ScreenshotCursorRegionFailure>(reply);
  core::Json out{{"status", "failure"},
                 {"reason", screen_capture_failure_reason_text(f.reason)},
                 {"failureStage", cursor_region_failure_stage_text(f.stage)},
                 {"failureCode", f.code}};
  if (f.diagnostic) out["diagnostic"] = *f.diagnostic;
  return out;
}

ScreenshotCursorRegionReply capture_cursor_region_for_ocr(
    shell::App& app, const mi::ManagedImageStore& store,
    const CursorRegionCaptureRequest& request) {
  const auto started = Clock::now();
  const std::string id =
      diagnostic_logging::normalize_diagnostic_operation_id(request.diagnostic_id);
  if (cursor_ocr_debug_enabled()) {
    log_region_step(fmt::format("[ocr.cursor-region.started] diagnosticId={} scope={}", id,
                                ocr_geometry::text_granularity_debug_name(request.scope)));
  }
  ScreenshotCursorRegionReply reply = capture(app, store, request, id);
  log_completion(id, reply, started);
  return reply;
}

}  // namespace velquist_lib::ocr_cursor
