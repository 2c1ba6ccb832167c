#pragma once

#include <cstdint>
#include <string>

#include "src/ocr_cursor/cursor_ocr_result.h"

namespace shell {
class App;
}  // namespace shell

// The OCR-at-cursor request: the desktop point and the region around the
// cursor are resolved, one request at a time passes the busy gate, and the
// native OCR job answers within 5 seconds of the start. Every problem
// becomes a result form; one completion record is written per request.
namespace velquist_lib::ocr_cursor {

struct CursorOcrCaptureRequest {
  std::int32_t x = 0;
  std::int32_t y = 0;
  ocr_geometry::TextGranularity scope = ocr_geometry::TextGranularity::word;
  std::string lang;
  bool cjk_latin_space = false;
  bool windows_uia_lookup_enabled = false;
  std::string diagnostic_id;
  WritingLayout writing_layout = WritingLayout::horizontal;
};

inline constexpr int cursor_ocr_timeout_ms = 5000;

// Any thread but the window thread: the capture mask waits for it.
CursorOcrResult run_native_cursor_ocr_capture(shell::App& app,
                                              const CursorOcrCaptureRequest& request);

}  // namespace velquist_lib::ocr_cursor
