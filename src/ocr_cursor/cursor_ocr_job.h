#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "src/ocr_cursor/cursor_ocr_result.h"
#include "src/ocr_geometry/cursor_desktop_context.h"
#include "src/platform/desktop_types.h"

namespace shell {
class App;
}  // namespace shell

// One native OCR-at-cursor request as the worker runs it: the target and
// the desktop are checked, the planned region is captured with the
// program's own windows masked, recognised, checked again and hit-tested.
namespace velquist_lib::ocr_cursor {

struct ObservedCursorTarget {
  platform::Hwnd root_window;
  std::uint32_t process_id = 0;
};

struct CursorOcrJobRequest {
  // Whose windows the capture mask keeps out; set by the submitter.
  shell::App* application_handle = nullptr;
  std::optional<ObservedCursorTarget> target;
  std::string diagnostic_id;
  std::string language;
  DesktopPoint anchor;
  ocr_geometry::CaptureRegionPlan plan;
  platform::Point cursor;
  ocr_geometry::TextGranularity scope = ocr_geometry::TextGranularity::word;
  bool cjk_latin_space = false;
  // Read only by the submitter.
  std::chrono::steady_clock::time_point deadline;
};

// The top-level window under a physical point, when one is visible and has
// a process.
std::optional<ObservedCursorTarget> observe_cursor_target(platform::Point cursor);

// Whether the window under the cursor, the desktop point and the plan are
// still those of the request.
bool cursor_target_still_current(const CursorOcrJobRequest& request);

CursorTextOutcome run_cursor_ocr_native_job(const CursorOcrJobRequest& request,
                                            std::stop_token stop);

}  // namespace velquist_lib::ocr_cursor
