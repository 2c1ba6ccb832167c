#pragma once

#include <atomic>
#include <cstdint>

#include "src/platform/desktop_types.h"

namespace shell {
class App;
}  // namespace shell

// The OCR window's focus as the system's foreground changes tell it: the
// shell reports no focus loss, and another application taking the foreground
// is one. Each change goes to the blur auto-hide.
namespace velquist_lib::ocr_window {

// Guards itself: the hook and the last known focus are atomics.
struct OcrWindowFocusObserver {
  OcrWindowFocusObserver() = default;
  ~OcrWindowFocusObserver();
  OcrWindowFocusObserver(const OcrWindowFocusObserver&) = delete;
  OcrWindowFocusObserver& operator=(const OcrWindowFocusObserver&) = delete;

  std::atomic<std::uintptr_t> hook{0};
  std::atomic<bool> focused{false};
};

// Idempotent; main thread (the hook's callbacks come through its messages).
void register_ocr_window_focus_observer(shell::App& app);

// The new foreground window: a focus gain or loss of the OCR window when it
// is one. Main thread.
void on_ocr_foreground_change(shell::App& app, platform::Hwnd foreground);

}  // namespace velquist_lib::ocr_window
