#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The stand-in's keyboard layout: US English, as Windows' ToUnicode reads it
// for TranslateMessage. Characters no key of it types (a French é, a Chinese
// word from an input method) reach windows as VK_PACKET keys carrying the
// character, as Windows delivers what an input method or SendInput's
// KEYEVENTF_UNICODE types.
namespace platform::standin {

// The character a key types with Shift and Caps Lock as given; nothing for a
// key that types none (a modifier, an arrow, a function key).
std::optional<char16_t> layout_character(std::uint32_t virtual_key, bool shift, bool caps_lock);

// The browser's physical key name of a character key ("KeyA", "Digit1",
// "Minus", "Space"); nothing for others.
std::optional<std::string_view> layout_key_code(std::uint32_t virtual_key);

// The key that types the character without Shift, or with it (`shift` then
// true); nothing when no key of the layout types it.
struct LayoutKeystroke {
  std::uint16_t virtual_key = 0;
  bool shift = false;
};
std::optional<LayoutKeystroke> layout_keystroke_for(char16_t character);

// A VK_PACKET key message carries its UTF-16 unit in wParam's high word.
inline constexpr unsigned packet_unit_shift = 16;

}  // namespace platform::standin
