#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/screenshot_session/screenshot_session_ports.h"
#include "src/screenshot_session/screenshot_session_records.h"

// The screenshot session: admit one session, mask the program's windows,
// freeze every monitor, start the overlay thread and wait for its readiness;
// the completion then crops the selection and tells the renderer. Every call
// here blocks its thread (a thread of the blocking pool), never the window
// thread; at most one session exists at a time, and each ends with exactly
// one terminal event.
namespace velquist_lib::screenshot_session {

struct ScreenshotSession {
  PendingScreenshotState state;
  ScreenshotSessionPorts ports;
  std::chrono::milliseconds ready_timeout{5000};
  std::chrono::milliseconds cancel_timeout{2000};
};

struct StartScreenshotRequest {
  std::uint64_t session_id = 0;
  bool source_is_ocr = false;
  ScreenshotOutputKind output_kind = ScreenshotOutputKind::legacy_ocr_path;
};

// The reply of start_screenshot_overlay: {status "started"|"failure", ...}.
core::Json start_screenshot_overlay(ScreenshotSession& session,
                                    const StartScreenshotRequest& request);

// Cancels the pending session, or only the one with that id.
core::Status emit_screenshot_cancel(ScreenshotSession& session,
                                    std::optional<std::uint64_t> session_id);

// Back to idle when the status still holds this captured, active or
// cancelling session; answers whether it did.
core::Result<bool> clear_pending_screenshot_session(ScreenshotSession& session,
                                                    std::uint64_t session_id);

}  // namespace velquist_lib::screenshot_session
