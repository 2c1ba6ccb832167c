#pragma once

#include "src/region_translation/overlay_control.h"

namespace shell {
class App;
}  // namespace shell

// The process's one overlay control, made at the first update and never
// freed; its thread sends the overlay's intents to every window of the app.
namespace velquist_lib::region_translation {

RegionTranslationOverlayControl& region_translation_overlay_control(shell::App& app);

// What the shutdown command and the exit run: succeeds at once when no
// overlay thread was ever started.
OverlayReply<void> stop_region_translation_overlay_thread();

}  // namespace velquist_lib::region_translation
