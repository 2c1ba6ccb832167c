#include "src/ocr_window/ocr_window_focus.h"

namespace velquist_lib::ocr_window {

std::optional<std::uint64_t> on_ocr_window_focus_change(OcrFocusFlags flags,
                                                        OcrFocusChange change) {
  if (change == OcrFocusChange::gained) {
    flags.blur_version.fetch_add(1);
    return std::nullopt;
  }
  // Pin and auto-hide at the moment of the blur decide; the task does not
  // read them again.
  if (flags.pinned.load() || !flags.auto_hide.load()) return std::nullopt;
  return flags.blur_version.fetch_add(1) + 1;
}

bool blur_auto_hide_is_due(std::uint64_t task_version, std::uint64_t current_version, bool focused,
                           bool minimized) {
  return task_version == current_version && !focused && !minimized;
}

}  // namespace velquist_lib::ocr_window
