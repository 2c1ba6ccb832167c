#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/image_codec/rgba_image.h"
#include "src/ocr_geometry/cursor_desktop_context.h"
#include "src/platform/capture.h"

// One picture of the planned region around the cursor: the monitor under
// the cursor is found, the logical plan becomes a crop in that monitor's
// physical pixels, and one frame of the monitor is captured through the
// capture port with the cursor left out. The caller masks its own windows.
namespace velquist_lib::ocr_cursor {

enum class ScreenCaptureFailureReason : std::uint8_t {
  not_granted = 0,
  provider_unavailable = 1,
  protected_content = 2,
  no_frame = 3,
  timed_out = 4,
  provider_failed = 5,
  invalid_rectangle = 6,
};

enum class CursorRegionFailureStage : std::uint8_t {
  capability = 0,
  desktop_context = 1,
  highlight_exclusion = 2,
  monitor_enumeration = 3,
  monitor_geometry = 4,
  frame_capture = 5,
  crop = 6,
  artifact_write = 7,
  platform = 8,
};

std::string_view screen_capture_failure_reason_text(ScreenCaptureFailureReason reason);
std::string_view cursor_region_failure_stage_text(CursorRegionFailureStage stage);

struct CursorRegionCaptureError {
  std::string message;
  std::optional<std::int32_t> hresult;
  std::string code;
  ScreenCaptureFailureReason reason = ScreenCaptureFailureReason::provider_failed;
  CursorRegionFailureStage stage = CursorRegionFailureStage::frame_capture;
};

// The crop in the matched monitor's pixels, relative to its top-left corner.
struct CaptureCrop {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct CursorRegionFrame {
  image_codec::RgbaImage image;
  ocr_geometry::ImagePoint cursor_in_image;
  CaptureCrop crop;
  bool cursor_capture_enabled = false;
  std::optional<platform::CaptureBorderUnavailable> border;  // none: borderless
};

// The crop for a plan on a monitor of `monitor_width` x `monitor_height`
// physical pixels, with the cursor inside it; fails with the plan messages
// ("source scale must be positive", "cursor falls outside the planned
// physical region", ...).
core::Result<std::pair<CaptureCrop, ocr_geometry::ImagePoint>> plan_physical_crop(
    const ocr_geometry::CaptureRegionPlan& plan, std::uint32_t monitor_width,
    std::uint32_t monitor_height);

// A capture port failure as the callers see it: its reason and stage.
CursorRegionCaptureError classify_graphics_capture_error(platform::GraphicsCaptureError error);

// The picture is written into `storage` (memory kept from an earlier
// lookup), which grows when the region needs more.
core::Result<CursorRegionFrame, CursorRegionCaptureError> capture_cursor_region_frame(
    std::int32_t cursor_x, std::int32_t cursor_y, const ocr_geometry::CaptureRegionPlan& plan,
    std::string_view diagnostic_id, std::vector<std::uint8_t> storage = {});

}  // namespace velquist_lib::ocr_cursor
