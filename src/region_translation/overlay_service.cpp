#include "src/region_translation/overlay_service.h"

#include <atomic>
#include <mutex>

#include "src/region_translation/overlay_windows.h"

namespace velquist_lib::region_translation {

namespace {

std::once_flag control_made;
std::atomic<RegionTranslationOverlayControl*> control_slot{nullptr};

}  // namespace

RegionTranslationOverlayControl& region_translation_overlay_control(shell::App& app) {
  std::call_once(control_made, [&app] {
    shell::App* owner = &app;
    OverlayIntentEmitter emit = [owner](const RegionTranslationIntentPayload& payload) {
      (void)emit_region_translation_intent(*owner, payload);
    };
    // Lives as long as the process: the exit's stop may run after any state.
    auto* control = new RegionTranslationOverlayControl(  // NOLINT(cppcoreguidelines-owning-memory)
        [emit](OverlayThreadStart start) {
          run_region_translation_overlay_thread(emit, std::move(start));
        });
    control_slot.store(control, std::memory_order_release);
  });
  return *control_slot.load(std::memory_order_acquire);
}

OverlayReply<void> stop_region_translation_overlay_thread() {
  RegionTranslationOverlayControl* control = control_slot.load(std::memory_order_acquire);
  if (control == nullptr) return {};
  return control->stop();
}

}  // namespace velquist_lib::region_translation
