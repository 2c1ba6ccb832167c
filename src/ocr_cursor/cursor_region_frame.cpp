#include "src/ocr_cursor/cursor_region_frame.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "src/platform/display.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::ocr_cursor {

namespace {

constexpr std::string_view stage_target = "graphics_capture";
constexpr std::string_view device_target = "velquist_lib::platform::windows::graphics_capture";
constexpr double u32_max = 4294967295.0;

constexpr std::array<std::string_view, 7> reason_names{
    "not_granted", "provider_unavailable", "protected_content", "no_frame",
    "timed_out",   "provider_failed",      "invalid_rectangle"};
constexpr std::array<std::string_view, 9> stage_names{"capability",
                                                      "desktop_context",
                                                      "highlight_exclusion",
                                                      "monitor_enumeration",
                                                      "monitor_geometry",
                                                      "frame_capture",
                                                      "crop",
                                                      "artifact_write",
                                                      "platform"};

CursorRegionCaptureError plan_invalid(std::string message) {
  return CursorRegionCaptureError{std::move(message), std::nullopt, "capture_region_plan_invalid",
                                  ScreenCaptureFailureReason::invalid_rectangle,
                                  CursorRegionFailureStage::crop};
}

// Round half away from zero.
double round_half_away(double value) {
  return std::round(value);
}

std::uint32_t clamp_u32(double value) {
  return static_cast<std::uint32_t>(std::clamp(value, 0.0, u32_max));
}

void log_stages(std::string_view diagnostic_id, const platform::MonitorFrameCapture& capture) {
  if (!runtime_logging::log_enabled(runtime_logging::LogLevel::debug, stage_target)) return;
  auto stage_record = [&](const platform::GraphicsCaptureStage& stage) {
    std::string text = fmt::format("[ocr.cursor-capture.stage] diagnosticId={} stage={} outcome={}",
                                   diagnostic_id, stage.name, stage.failure ? "failed" : "success");
    if (stage.failure)
      text += fmt::format(" failureCode={}",
                          platform::graphics_capture_error_code_name(*stage.failure));
    text += fmt::format(" durationMs={}", stage.duration.count());
    runtime_logging::log_semantic_event_for_target(runtime_logging::SemanticLogKind::step,
                                                   stage_target, text);
  };
  for (const platform::GraphicsCaptureStage& stage : capture.stages) {
    stage_record(stage);
    if (stage.name == "d3d_native_device_acquire" && !stage.failure && capture.device) {
      runtime_logging::log_semantic_event_for_target(
          runtime_logging::SemanticLogKind::step, device_target,
          fmt::format("[ocr.cursor-capture.device] diagnosticId={} cacheOutcome={}", diagnostic_id,
                      platform::d3d_device_cache_outcome_name(*capture.device)));
    }
    if (stage.name == "cursor_exclusion" && !stage.failure && capture.border) {
      if (capture.border_access) {
        const platform::BorderAccessRequestReport& access = *capture.border_access;
        std::string text =
            access.access_status
                ? fmt::format(
                      "[ocr.cursor-capture.stage] diagnosticId={} stage=border_access_request "
                      "outcome=success accessStatus={} durationMs={}",
                      diagnostic_id, *access.access_status, access.duration.count())
                : fmt::format(
                      "[ocr.cursor-capture.stage] diagnosticId={} stage=border_access_request "
                      "outcome=unavailable reason={} durationMs={}",
                      diagnostic_id, access.unavailable_reason, access.duration.count());
        runtime_logging::log_semantic_event_for_target(runtime_logging::SemanticLogKind::step,
                                                       stage_target, text);
      }
      runtime_logging::log_semantic_event_for_target(
          runtime_logging::SemanticLogKind::step, device_target,
          fmt::format("[ocr.cursor-capture.border] diagnosticId={} borderMode={} preparation={} "
                      "durationMs={}",
                      diagnostic_id, *capture.border ? "system_default" : "not_required_requested",
                      platform::capture_border_debug_text(*capture.border),
                      capture.border_duration.count()));
    }
    if (stage.name == "start_capture" && !stage.failure && capture.first_frame_wait) {
      runtime_logging::log_semantic_event_for_target(
          runtime_logging::SemanticLogKind::step, stage_target,
          fmt::format(
              "[ocr.cursor-capture.stage] diagnosticId={} stage=first_frame_wait outcome=success "
              "measurement=start_call_to_frame_arrived durationMs={}",
              diagnostic_id, capture.first_frame_wait->count()));
    }
  }
  if (!capture.device_invalidated.empty()) {
    runtime_logging::log_semantic_event_for_target(
        runtime_logging::SemanticLogKind::degraded, device_target,
        fmt::format("[ocr.cursor-capture.device] diagnosticId={} outcome=invalidated reason={}",
                    diagnostic_id, capture.device_invalidated));
  }
}

}  // namespace

std::string_view screen_capture_failure_reason_text(ScreenCaptureFailureReason reason) {
  return reason_names[static_cast<std::size_t>(reason)];
}

std::string_view cursor_region_failure_stage_text(CursorRegionFailureStage stage) {
  return stage_names[static_cast<std::size_t>(stage)];
}

core::Result<std::pair<CaptureCrop, ocr_geometry::ImagePoint>> plan_physical_crop(
    const ocr_geometry::CaptureRegionPlan& plan, std::uint32_t monitor_width,
    std::uint32_t monitor_height) {
  const double s = plan.source_scale;
  const double x = plan.crop_display_local.x, y = plan.crop_display_local.y;
  const double w = plan.crop_display_local.width, h = plan.crop_display_local.height;
  if (monitor_width == 0 || monitor_height == 0)
    return core::fail("monitor dimensions must be positive");
  if (!std::isfinite(s) || s <= 0) return core::fail("source scale must be positive");
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || x < 0 || y < 0 || w <= 0 ||
      !std::isfinite(h) || h <= 0) {
    return core::fail("display-local cursor region must be valid");
  }
  CaptureCrop crop;
  if (!std::isfinite(w * s) || w * s > u32_max)
    return core::fail("cursor region coordinate exceeds physical pixel range");
  crop.width = std::min(clamp_u32(round_half_away(w * s)), monitor_width);
  if (!std::isfinite(h * s) || h * s > u32_max)
    return core::fail("cursor region coordinate exceeds physical pixel range");
  crop.height = std::min(clamp_u32(round_half_away(h * s)), monitor_height);
  if (crop.width == 0 || crop.height == 0)
    return core::fail("cursor region dimensions must be positive");
  if (x * s < 0 || !std::isfinite(x * s) || x * s > u32_max) {
    return core::fail("cursor region coordinate exceeds physical pixel range");
  }
  crop.x = std::min(clamp_u32(round_half_away(x * s)), monitor_width - crop.width);
  if (y * s < 0 || !std::isfinite(y * s) || y * s > u32_max) {
    return core::fail("cursor region coordinate exceeds physical pixel range");
  }
  crop.y = std::min(clamp_u32(round_half_away(y * s)), monitor_height - crop.height);
  const double origin_x = plan.crop_global_logical.x - x;
  const double origin_y = plan.crop_global_logical.y - y;
  const double cx = round_half_away((plan.anchor.global_logical.x - origin_x) * s) - crop.x;
  const double cy = round_half_away((plan.anchor.global_logical.y - origin_y) * s) - crop.y;
  if (!std::isfinite(cx) || !std::isfinite(cy) || cx < 0 || cx >= crop.width || cy < 0 ||
      cy >= crop.height) {
    return core::fail("cursor falls outside the planned physical region");
  }
  return std::pair{crop, ocr_geometry::ImagePoint{static_cast<float>(cx), static_cast<float>(cy)}};
}

CursorRegionCaptureError classify_graphics_capture_error(platform::GraphicsCaptureError error) {
  using platform::GraphicsCaptureErrorCode;
  using platform::GraphicsCapturePhase;
  ScreenCaptureFailureReason reason = ScreenCaptureFailureReason::provider_failed;
  if (error.code == GraphicsCaptureErrorCode::wgc_frame_timed_out) {
    reason = ScreenCaptureFailureReason::timed_out;
  } else if (error.hresult && *error.hresult == platform::hresult::e_accessdenied) {
    reason = ScreenCaptureFailureReason::not_granted;
  } else if (error.code == GraphicsCaptureErrorCode::wgc_cursor_exclusion_unsupported) {
    reason = ScreenCaptureFailureReason::provider_unavailable;
  }
  CursorRegionFailureStage stage = CursorRegionFailureStage::frame_capture;
  if (error.phase == GraphicsCapturePhase::capability) stage = CursorRegionFailureStage::capability;
  if (error.phase == GraphicsCapturePhase::crop_readback) stage = CursorRegionFailureStage::crop;
  return CursorRegionCaptureError{
      std::move(error.message), error.hresult,
      std::string(platform::graphics_capture_error_code_name(error.code)), reason, stage};
}

core::Result<CursorRegionFrame, CursorRegionCaptureError> capture_cursor_region_frame(
    std::int32_t cursor_x, std::int32_t cursor_y, const ocr_geometry::CaptureRegionPlan& plan,
    std::string_view diagnostic_id, std::vector<std::uint8_t> storage) {
  auto monitors = platform::enum_display_monitors();
  if (!monitors) {
    return std::unexpected(CursorRegionCaptureError{
        "EnumDisplayMonitors failed: " +
            platform::hresult_hex(platform::hresult_from_win32(monitors.error().code)),
        std::nullopt, "monitor_enumeration_failed", ScreenCaptureFailureReason::provider_failed,
        CursorRegionFailureStage::monitor_enumeration});
  }
  std::optional<platform::Rect> matched;
  for (platform::Hmonitor monitor : *monitors) {
    auto info = platform::get_monitor_info(monitor);
    if (!info) {
      return std::unexpected(CursorRegionCaptureError{
          "monitor.x: GetMonitorInfo failed: " +
              platform::hresult_hex(platform::hresult_from_win32(info.error().code)),
          std::nullopt, "monitor_geometry_unavailable", ScreenCaptureFailureReason::provider_failed,
          CursorRegionFailureStage::monitor_geometry});
    }
    if (!info->monitor.contains(platform::Point{cursor_x, cursor_y})) continue;
    if (matched) {
      return std::unexpected(CursorRegionCaptureError{"cursor matches multiple monitors",
                                                      std::nullopt, "monitor_topology_ambiguous",
                                                      ScreenCaptureFailureReason::invalid_rectangle,
                                                      CursorRegionFailureStage::monitor_geometry});
    }
    matched = info->monitor;
  }
  if (!matched) {
    return std::unexpected(CursorRegionCaptureError{
        "cursor is outside the observed monitor topology", std::nullopt,
        "cursor_outside_monitor_topology", ScreenCaptureFailureReason::invalid_rectangle,
        CursorRegionFailureStage::monitor_geometry});
  }
  const platform::Rect monitor = *matched;
  auto planned = plan_physical_crop(plan, static_cast<std::uint32_t>(monitor.width()),
                                    static_cast<std::uint32_t>(monitor.height()));
  if (!planned) return std::unexpected(plan_invalid(std::move(planned).error()));
  const auto [crop, cursor_in_image] = *planned;
  const std::int64_t left = static_cast<std::int64_t>(monitor.left) + crop.x;
  const std::int64_t top = static_cast<std::int64_t>(monitor.top) + crop.y;
  if (top + crop.height > monitor.bottom || left + crop.width > monitor.right ||
      left < monitor.left || top < monitor.top) {
    return std::unexpected(
        classify_graphics_capture_error(platform::graphics_capture_detected_error(
            platform::GraphicsCaptureErrorCode::wgc_crop_invalid,
            "cursor crop falls outside its matched monitor")));
  }
  platform::MonitorFrameRequest request{
      monitor, platform::Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                              static_cast<std::int32_t>(left + crop.width),
                              static_cast<std::int32_t>(top + crop.height)}};
  platform::MonitorFrameCapture capture =
      platform::capture_monitor_frame(request, std::move(storage));
  log_stages(diagnostic_id, capture);
  if (!capture.frame)
    return std::unexpected(classify_graphics_capture_error(std::move(capture.frame).error()));
  CursorRegionFrame frame;
  frame.image = image_codec::RgbaImage{capture.frame->width, capture.frame->height,
                                       std::move(capture.frame->rgba)};
  frame.cursor_in_image = cursor_in_image;
  frame.crop = crop;
  frame.cursor_capture_enabled = capture.frame->cursor_capture_enabled;
  if (capture.border) frame.border = *capture.border;
  return frame;
}

}  // namespace velquist_lib::ocr_cursor
