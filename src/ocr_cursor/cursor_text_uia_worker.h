#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "src/ocr_cursor/cursor_ocr_result.h"
#include "src/ocr_cursor/structured_text_attempt.h"

// The requester side of the structured (UI Automation) text step and the
// worker thread "cursor-text-uia" it hands attempts to: one attempt at a time,
// at most 100 ms of waiting per request however slow the provider is, and
// the late outcome of an abandoned attempt never taken for a fresh one.
namespace velquist_lib::ocr_cursor {

inline constexpr int structured_attempt_timeout_ms = 100;

struct StructuredTextRequest {
  DesktopPoint anchor;
  owner_window_state::DesktopTopology topology;
  platform::Point cursor_physical;
  std::string diagnostic_id;
};

// Whether the anchor is exactly the point the topology gives the physical cursor.
bool structured_request_resolves(const StructuredTextRequest& request);

// Blocks at most 100 ms. Never answers a stale target; a not-applicable
// attempt comes back as adapter unavailable (the caller goes on to OCR).
CursorTextOutcome run_native_cursor_text_steps(const StructuredTextRequest& request,
                                               const DesktopPoint& expected_anchor,
                                               ocr_geometry::TextGranularity granularity);

}  // namespace velquist_lib::ocr_cursor
