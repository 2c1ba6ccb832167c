#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

// The OCR result window hides itself 150 ms after it loses focus, unless it
// is pinned, auto-hide is off, or something happened to it meanwhile: every
// focus gain, hiding blur, pin change, hide or other window operation on it
// raises one focus generation, and a pending hide whose generation is no
// longer the current one does nothing.
namespace velquist_lib::ocr_window {

inline constexpr std::chrono::milliseconds blur_auto_hide_delay{150};

enum class OcrFocusChange { gained, lost };

// The flags and the counter the decision reads, as the program holds them.
struct OcrFocusFlags {
  const std::atomic<bool>& pinned;
  const std::atomic<bool>& auto_hide;
  std::atomic<std::uint64_t>& blur_version;
};

// A focus change of the window: the generation a hide task is to carry when
// one is due, none otherwise.
std::optional<std::uint64_t> on_ocr_window_focus_change(OcrFocusFlags flags, OcrFocusChange change);

// After the delay: hide only while the generation is still the task's and
// the window is neither focused nor minimized.
bool blur_auto_hide_is_due(std::uint64_t task_version, std::uint64_t current_version, bool focused,
                           bool minimized);

}  // namespace velquist_lib::ocr_window
