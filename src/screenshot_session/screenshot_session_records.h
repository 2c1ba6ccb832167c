#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/core/json.h"
#include "src/core/poison_mutex.h"
#include "src/managed_image/screen_capture_failure.h"
#include "src/native_screenshot_overlay/composite_crop.h"
#include "src/native_screenshot_overlay/overlay_records.h"

// A screenshot session's records: the one pending session of the process
// and its states, and the payload of "ocr:capture:done" / "ocr:capture:cancel".
namespace velquist_lib::screenshot_session {

namespace nso = native_screenshot_overlay;
using managed_image_reason = commands::managed_image::ScreenCaptureFailureReason;

enum class ScreenshotOutputKind { legacy_ocr_path, managed_image };

struct ScreenshotFrameSet {
  std::vector<nso::CapturedMonitor> monitors;
  std::vector<nso::SharedRgbaImage> images;  // shared, never copied
  std::uint64_t session_id = 0;
  std::uint64_t active_monitor_index = 0;
  ScreenshotOutputKind output_kind = ScreenshotOutputKind::legacy_ocr_path;
};

struct PendingIdle {};
struct PendingLaunching {
  std::uint64_t session_id = 0;
};
struct PendingCaptured {
  ScreenshotFrameSet frames;
};
struct PendingActive {
  ScreenshotFrameSet frames;
};
struct PendingCancelling {
  ScreenshotFrameSet frames;
};
using PendingScreenshot =
    std::variant<PendingIdle, PendingLaunching, PendingCaptured, PendingActive, PendingCancelling>;

// The session id a status holds; none when idle.
std::optional<std::uint64_t> pending_session_id(const PendingScreenshot& pending);
// "idle", "launching", ...
std::string_view pending_status_name(const PendingScreenshot& pending);

// One per process, registered with the app.
struct PendingScreenshotState {
  // Guards the status; held for a few statements, never across a wait or an emit.
  core::PoisonMutex<PendingScreenshot> pending{PendingIdle{}};
};

inline constexpr std::string_view state_lock_failed_text =
    "state lock failed: poisoned lock: another task failed inside";

struct ScreenshotCaptureSuccess {
  std::uint64_t session_id = 0;
  std::optional<std::string> image_path;
  std::optional<core::Json> managed_image;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  std::vector<nso::ScreenshotCropSegment> segments;
  std::optional<nso::PhysicalRect> selected_region;
};
struct ScreenshotCaptureFailure {
  std::uint64_t session_id = 0;
  managed_image_reason reason = managed_image_reason::provider_failed;
  std::optional<std::string> diagnostic;
};
struct ScreenshotCaptureUserCancelled {
  std::uint64_t session_id = 0;
};
using ScreenshotCaptureResult = std::variant<ScreenshotCaptureSuccess, ScreenshotCaptureFailure,
                                             ScreenshotCaptureUserCancelled>;

// status first, then sessionId, generation (the same id) and the variant's
// keys; absent keys are left out, never null.
core::Json to_json(const ScreenshotCaptureResult& result);

inline constexpr std::string_view capture_done_event = "ocr:capture:done";
inline constexpr std::string_view capture_cancel_event = "ocr:capture:cancel";

}  // namespace velquist_lib::screenshot_session
