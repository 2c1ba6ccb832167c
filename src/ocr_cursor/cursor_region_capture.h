#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "src/core/json.h"
#include "src/managed_image/managed_image_handle.h"
#include "src/managed_image/managed_image_store.h"
#include "src/ocr_cursor/cursor_region_frame.h"
#include "src/ocr_geometry/cursor_region_records.h"

namespace shell {
class App;
}  // namespace shell

// The extension road's first half: the region around a desktop point is
// captured with the program's own windows and the word highlights kept out,
// enlarged when small, and registered as a managed image, with the
// projection that ties the image's pixels back to the desktop. An OCR
// extension in the renderer then reads the image.
namespace velquist_lib::ocr_cursor {

struct CursorRegionCaptureRequest {
  std::int32_t x = 0;
  std::int32_t y = 0;
  ocr_geometry::TextGranularity scope = ocr_geometry::TextGranularity::word;
  std::string diagnostic_id;
  ocr_geometry::WritingLayout writing_layout = ocr_geometry::WritingLayout::horizontal;
};

struct ScreenshotCursorRegionSuccess {
  commands::managed_image::ManagedImageHandle image;
  // Absent when no window was under the point.
  std::optional<ocr_geometry::CursorRegionProjection> projection;
};

struct ScreenshotCursorRegionFailure {
  ScreenCaptureFailureReason reason = ScreenCaptureFailureReason::provider_failed;
  CursorRegionFailureStage stage = CursorRegionFailureStage::frame_capture;
  std::string code;
  std::optional<std::string> diagnostic;
};

using ScreenshotCursorRegionReply =
    std::variant<ScreenshotCursorRegionSuccess, ScreenshotCursorRegionFailure>;

// {"status":"success","image":...,"projection":...} or {"status":"failure",
// "reason":...,"failureStage":...,"failureCode":...,"diagnostic":...}.
core::Json to_json(const ScreenshotCursorRegionReply& reply);

// Never fails otherwise; blocks for the capture (about a second at most).
// Any thread but the window thread: the capture mask waits for it.
ScreenshotCursorRegionReply capture_cursor_region_for_ocr(
    shell::App& app, const commands::managed_image::ManagedImageStore& store,
    const CursorRegionCaptureRequest& request);

}  // namespace velquist_lib::ocr_cursor
