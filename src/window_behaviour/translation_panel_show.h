#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/core/result.h"
#include "src/window_behaviour/window_lifecycle.h"

namespace shell {
class App;
}  // namespace shell

// Bringing up the translation panel: near the cursor (or centred on a target
// point) in logical pixels of the cursor's monitor, or at a fixed trigger
// point, or wherever the panel is when it is already on screen and the
// caller asks to keep it there. A show tied to an older shortcut press is
// skipped (no answer, the panel untouched).
namespace velquist_lib::commands::window {

struct TranslationPanelShowRequest {
  std::int32_t x = 0;  // cursor, physical
  std::int32_t y = 0;
  std::optional<std::int32_t> target_x;  // logical
  std::optional<std::int32_t> target_y;
  std::optional<std::int32_t> panel_width;  // logical, used when above 0
  std::optional<std::int32_t> panel_height;
  std::optional<std::int32_t> offset_x;
  std::optional<std::int32_t> offset_y;
  std::optional<std::string> expected_shortcut_diagnostic_id;
  std::uint8_t open_intent = 0;  // 1: explicit open
  bool requires_keyboard_focus = true;
  bool preserve_position_when_visible = false;
};

// The record of the show, or none when it was skipped as stale.
using OptionalLifecycleRecord = std::optional<WindowLifecycleRecord>;

// False unless asked to and the panel is visible and not minimized.
core::Result<bool> should_preserve_translation_position(shell::App& app,
                                                        bool preserve_when_visible);

// Main thread: places, advances the lifecycle, shows (with or without the
// keyboard focus) and publishes "translation:show".
core::Result<OptionalLifecycleRecord> show_translation_panel_on_window_thread(
    shell::App& app, const TranslationPanelShowRequest& request);

// Not on the main thread: makes sure the panel exists, then runs the body
// above there and waits for its answer.
core::Result<OptionalLifecycleRecord> show_translation_near_cursor(
    shell::App& app, const TranslationPanelShowRequest& request);

struct TaskWindowShowRequest {
  std::string label;
  bool topmost = true;
  std::optional<std::string> expected_shortcut_diagnostic_id;
  std::uint8_t open_intent = 0;
  bool requires_keyboard_focus = true;
  std::optional<std::int32_t> fixed_trigger_x;  // global logical desktop coordinates
  std::optional<std::int32_t> fixed_trigger_y;
  bool preserve_position_when_visible = false;
};

// Main thread: the shortcut check, the optional fixed placement of the
// panel, the non-activating show and, when asked, the activation.
core::Result<OptionalLifecycleRecord> show_task_window(shell::App& app,
                                                       const TaskWindowShowRequest& request);

}  // namespace velquist_lib::commands::window
