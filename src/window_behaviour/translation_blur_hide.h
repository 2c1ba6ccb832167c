#pragma once

#include <cstdint>
#include <string_view>

#include "src/window_behaviour/window_lifecycle.h"

namespace shell {
class App;
}  // namespace shell

// The translation panel hides itself once the user turned elsewhere, unless
// pinned, managed or focused: every observation raises the blur generation
// and asks for a decision; a decision to hide waits 150 ms (more during an
// explicit open's settling time), then the window thread checks everything
// again and hides the panel through the guarded hide.
namespace velquist_lib::commands::window {

// The translation window's label.
inline constexpr std::string_view translation_label = "translation";

enum class TranslationBlurSource : std::uint8_t {
  guarded_show,
  lifecycle_outcome,
  macos_focused_reveal,
  macos_activation,
  pin_change,
  manage_mode_change,
  topmost_change,
  maximize_change,
  window_focus_event,
  macos_workspace_activation,
  win_event_foreground,
};

// "guarded-show", "lifecycle-outcome", ..., "window-focus-event", "win-event-foreground".
std::string_view translation_blur_source_text(TranslationBlurSource source);

inline constexpr std::uint64_t blur_hide_grace_ms = 150;

// Any thread; the caller raised the blur generation to `blur_generation`.
void decide_translation_blur_hide(shell::App& app, TranslationBlurSource source,
                                  std::uint64_t blur_generation);

// Window thread; deferred while foreground observations are pending.
void complete_translation_blur_hide(shell::App& app, const BlurHideRequest& request);

}  // namespace velquist_lib::commands::window
