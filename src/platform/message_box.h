#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/core/json.h"

// A blocking message box with no owner window, and the user's interface
// language that picks its texts. Windows: MessageBoxW and
// GetUserDefaultUILanguage. Stand-in: nothing is drawn; each box is recorded
// (in memory and as one JSON line in "message-boxes.jsonl" under the stand-in
// root) and answers at once as if closed; the language comes from
// VELQUIST_STANDIN_UI_LANGUAGE (a number, 0x0409 when unset).
namespace platform {

namespace message_box_style {
inline constexpr std::uint32_t ok = 0x00000000;
inline constexpr std::uint32_t icon_error = 0x00000010;
inline constexpr std::uint32_t set_foreground = 0x00010000;
inline constexpr std::uint32_t topmost = 0x00040000;
}  // namespace message_box_style

// Blocks until the user closes the box; a failing box is not reported. Any thread.
void show_message_box(const std::string& text, const std::string& caption, std::uint32_t style);

// The language identifier (primary language in the low 10 bits).
std::uint16_t user_default_ui_language();

// Stand-in test support: the boxes shown so far, oldest first, each
// {"text", "caption", "style"}. Windows: always empty.
std::vector<core::Json> standin_message_boxes();

}  // namespace platform
