#pragma once

#include <atomic>

// The OCR result window's process-wide states. The window's commands are not
// built yet; these hold what they will share and start empty.
namespace velquist_lib {

struct OcrPinned {
  std::atomic<bool> value{false};
};

struct OcrAutoHide {
  std::atomic<bool> value{false};
};

}  // namespace velquist_lib

namespace velquist_lib::commands::ocr_window {

// The OCR window's host: no window is hosted until its commands exist.
struct OcrWindowHostState {};

}  // namespace velquist_lib::commands::ocr_window
