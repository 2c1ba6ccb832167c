#include "src/native_screenshot_overlay/overlay_signal.h"

#include <fmt/format.h>

#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::native_screenshot_overlay {

namespace rl = runtime_logging;

namespace {

constexpr std::string_view overlay_log_target = "velquist_lib::commands::native_screenshot_overlay";

void log_overlay(rl::SemanticLogKind kind, std::string_view message) {
  if (rl::semantic_kind_enabled(kind))
    rl::log_semantic_event_for_target(kind, overlay_log_target, message);
}

}  // namespace

core::PoisonMutex<std::optional<NativeOverlaySignalHandle>>& active_overlay_slot() {
  static core::PoisonMutex<std::optional<NativeOverlaySignalHandle>> slot;
  return slot;
}

void signal_native_screenshot_overlay(const NativeOverlaySignalHandle& handle,
                                      std::string_view reason) {
  (void)handle.cancel->exchange(true);
  const std::uint32_t thread = handle.thread_id->load();
  // A thread that has ended refuses the post; the flag alone stops a live one.
  if (thread != 0) (void)platform::post_thread_message(thread, overlay_cancel_message, 0, 0);
  if (rl::semantic_kind_enabled(rl::SemanticLogKind::step)) {
    log_overlay(rl::SemanticLogKind::step,
                fmt::format("[ocr-timing] native_overlay.cancel_signal session={} reason={} "
                            "thread_id={}",
                            handle.session_id, reason, thread));
  }
}

void clear_native_overlay_active_session(std::uint64_t session_id) {
  auto slot = active_overlay_slot().lock();
  if (slot.poisoned()) {
    log_overlay(rl::SemanticLogKind::degraded,
                fmt::format("[ocr-timing] native_overlay.active lock failed on clear: {}",
                            core::poisoned_lock_text));
    return;
  }
  if (*slot && (*slot)->session_id == session_id) slot->reset();
}

void signal_active_overlay_at_exit() {
  std::optional<NativeOverlaySignalHandle> active;
  {
    auto slot = active_overlay_slot().lock();
    if (!slot.poisoned()) active = *slot;
  }
  // Never signalled under the slot's lock.
  if (active) signal_native_screenshot_overlay(*active, "application_shutdown");
}

}  // namespace velquist_lib::native_screenshot_overlay
