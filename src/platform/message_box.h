#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/platform/desktop_types.h"

// A blocking message box with no owner window, and the user's interface
// language that picks its texts. Windows: MessageBoxW and
// GetUserDefaultUILanguage. Stand-in: nothing is drawn; each box is recorded
// (in memory and as one JSON line in "message-boxes.jsonl" under the stand-in
// root) and answers at once as if closed; the language comes from
// VELQUIST_STANDIN_UI_LANGUAGE (a number, 0x0409 when unset).
namespace platform {

namespace message_box_style {
inline constexpr std::uint32_t ok = 0x00000000;
inline constexpr std::uint32_t ok_cancel = 0x00000001;
inline constexpr std::uint32_t yes_no_cancel = 0x00000003;
inline constexpr std::uint32_t yes_no = 0x00000004;
inline constexpr std::uint32_t buttons_mask = 0x0000000F;
inline constexpr std::uint32_t icon_error = 0x00000010;
inline constexpr std::uint32_t icon_question = 0x00000020;
inline constexpr std::uint32_t icon_warning = 0x00000030;
inline constexpr std::uint32_t icon_information = 0x00000040;
inline constexpr std::uint32_t icon_mask = 0x000000F0;
inline constexpr std::uint32_t set_foreground = 0x00010000;
inline constexpr std::uint32_t topmost = 0x00040000;
}  // namespace message_box_style

// Blocks until the user closes the box; a failing box is not reported. Any thread.
void show_message_box(const std::string& text, const std::string& caption, std::uint32_t style);

// The buttons a box answers with (IDOK, IDCANCEL, IDYES, IDNO).
namespace message_box_button {
inline constexpr std::int32_t ok = 1;
inline constexpr std::int32_t cancel = 2;
inline constexpr std::int32_t yes = 6;
inline constexpr std::int32_t no = 7;
}  // namespace message_box_button

// A box the user answers: blocks until a button is chosen and answers its id
// (message_box_button::). Windows: MessageBoxW, no owner window. Stand-in: a
// dialog window of the desktop model (class "#32770"), painted, centred on the
// primary monitor with the icon of its style, and answered by the model's mouse and keys (Enter:
// the focused button, the first at the start; Tab and the arrows move the focus; Escape: Cancel, or
// OK when OK is the only button). Run it on a thread that may block in the box's own message loop
// (the main thread, as the dialog service does).
Win32Result<std::int32_t> ask_message_box(const std::string& text, const std::string& caption,
                                          std::uint32_t style);

// The language identifier (primary language in the low 10 bits).
std::uint16_t user_default_ui_language();

// Stand-in test support: the boxes shown so far, oldest first, each
// {"text", "caption", "style"}. Windows: always empty.
std::vector<core::Json> standin_message_boxes();

}  // namespace platform
