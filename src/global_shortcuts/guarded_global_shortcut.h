#pragma once

#include <cstdint>
#include <string>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/shell/channel.h"
#include "src/shell/services/global_shortcut_service.h"

namespace shell {
class App;
}  // namespace shell

// The renderer's global shortcuts, registered with the global-shortcut
// service behind the native admission: a press reaches the renderer's
// channel only when the guarded modifiers allow it; releases always do.
namespace velquist_lib::commands::guarded_global_shortcut {

// "invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format"
std::string invalid_channel_text(std::string_view value);
bool is_channel_text(std::string_view value);

// What the channel gets for one delivered event.
core::Json shortcut_event_message(const shell::services::Shortcut& shortcut,
                                  shell::services::ShortcutState state,
                                  const std::string& diagnostic_id, std::int64_t activated_at_ms,
                                  std::uint64_t input_sequence,
                                  const core::Json* desktop_cursor_info);

// "PhysicalModifierSides { left_ctrl: false, ... }" of a side byte (bit 0
// left Ctrl ... bit 7 right Win), and "alt:..|shift:..|meta:.." of families.
std::string physical_modifier_sides_text(std::uint8_t sides);
std::string family_mask_text(std::uint8_t families);

// The handler the service calls on the main thread.
void handle_shortcut_press(shell::App& app, hooks::InputHookRuntime& runtime,
                           const shell::Channel& channel, bool translation_panel_intent,
                           const shell::services::Shortcut& shortcut,
                           shell::services::ShortcutState state);

}  // namespace velquist_lib::commands::guarded_global_shortcut
