#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/ocr_cursor/window_capture_exclusion.h"

namespace shell {
class App;
}  // namespace shell

// Keeps the OCR panel ("ocr") and the capsule ("capsule") out of the frames
// the program captures itself: each is excluded from capture, hidden when the
// caller wants it hidden, and the compositor is waited for before the capture
// starts. The word-highlight windows stay out through one highlight
// exclusion that the mask takes first and gives back last. Masks nest: the
// first holder masks, a later one only adds the OCR panel on request, the
// last release restores. A restore that fails keeps its records, and the
// next first holder restores them before it masks anew.
//
// Apply and release hold the mask's state lock across their window-thread
// steps, so concurrent captures are serialised; they must not run on the
// window thread, where no step would start.
namespace velquist_lib::ocr_cursor {

struct ScreenshotCaptureMaskRecords {
  std::optional<std::uint64_t>
      capsule_hidden_generation;  // the mask hid the capsule under this lifecycle
  std::optional<WindowCaptureExclusion> capsule_exclusion;
  std::optional<WindowCaptureExclusion> ocr_exclusion;

  bool empty() const { return !capsule_hidden_generation && !capsule_exclusion && !ocr_exclusion; }
};

struct ScreenshotCaptureMaskFields {
  std::uint64_t holders = 0;  // masks applied and not yet released
  ScreenshotCaptureMaskRecords records;
};

// One per application.
struct ScreenshotCaptureMaskState {
  // Guards holders and records; held across the window-thread steps.
  core::PoisonMutex<ScreenshotCaptureMaskFields> fields;
};

// One applied mask, owned by the caller: released once with
// release_screenshot_capture_mask, ended with release_screenshot_capture_guard.
class ScreenshotCaptureGuard {
 public:
  explicit ScreenshotCaptureGuard(shell::App& app) : app_(&app) {}
  ScreenshotCaptureGuard(ScreenshotCaptureGuard&& other) noexcept;
  ScreenshotCaptureGuard& operator=(ScreenshotCaptureGuard&&) = delete;
  // Ends the guard's life when the caller did not.
  ~ScreenshotCaptureGuard();

  bool released() const { return released_; }
  bool highlight_excluded() const { return highlight_excluded_; }

 private:
  friend core::Status release_screenshot_capture_mask(ScreenshotCaptureGuard& guard);
  friend void release_screenshot_capture_guard(ScreenshotCaptureGuard& guard);

  shell::App* app_;  // null once the guard's life ended
  bool released_ = false;
  bool highlight_excluded_ = true;
};

// Takes a highlight exclusion, then masks. include_ocr_panel: the OCR panel
// too; cursor_lookup: a lookup at the cursor, for which the capsule is only
// excluded from capture, never hidden. On an error nothing is held.
core::Result<ScreenshotCaptureGuard> apply_screenshot_capture_mask(shell::App& app,
                                                                   bool include_ocr_panel,
                                                                   bool cursor_lookup);

// Releases the guard's mask and then its highlight exclusion; after one
// success further calls do nothing. A failed restore keeps the guard
// unreleased.
core::Status release_screenshot_capture_mask(ScreenshotCaptureGuard& guard);

// The same for paths that cannot report: a failure is logged.
void restore_screenshot_capture_mask(ScreenshotCaptureGuard& guard);

// The end of the guard's life: the restore once more when still unreleased,
// then the highlight exclusion given back if still held.
void release_screenshot_capture_guard(ScreenshotCaptureGuard& guard);

// Masks one window (the OCR panel when ocr_panel, else the capsule) into the
// records; answers whether something changed. Caller holds the state lock.
core::Result<bool> hide_ocr_panel_and_capsule_for_screenshot(shell::App& app,
                                                             ScreenshotCaptureMaskRecords& records,
                                                             bool ocr_panel, bool cursor_lookup);

// The window runtime's hide for a capture, on the window thread.
struct CaptureHidden {
  std::uint64_t lifecycle_generation = 0;
};
struct CaptureHideSkipped {};  // the window was not visible
core::Result<std::variant<CaptureHidden, CaptureHideSkipped>> hide_window_for_capture(
    shell::App& app, std::string_view label);

// Restores the records of a snapshot; none succeeds at once. Every record is
// tried; the failures are joined by "; ".
core::Status restore_capture_mask_windows(
    shell::App& app, const std::optional<ScreenshotCaptureMaskRecords>& snapshot);

}  // namespace velquist_lib::ocr_cursor
