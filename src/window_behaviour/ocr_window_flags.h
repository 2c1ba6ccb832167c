#pragma once

#include <atomic>

// The OCR result window's pin and auto-hide, process-wide; the pin is
// restored from the settings store at start.
namespace velquist_lib {

struct OcrPinned {
  std::atomic<bool> value{false};
};

struct OcrAutoHide {
  std::atomic<bool> value{false};
};

}  // namespace velquist_lib
