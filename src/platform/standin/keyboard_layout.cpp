#include "src/platform/standin/keyboard_layout.h"

#include <array>

#include "src/platform/input.h"

namespace platform::standin {

namespace {

struct PunctuationKey {
  std::uint16_t virtual_key;
  std::string_view code;
  char16_t plain;
  char16_t shifted;
};

// The US layout's keys besides letters and digits (VK_OEM_*, space).
constexpr std::array<PunctuationKey, 12> punctuation_keys{{
    {0x20, "Space", u' ', u' '},
    {0xBA, "Semicolon", u';', u':'},
    {0xBB, "Equal", u'=', u'+'},
    {0xBC, "Comma", u',', u'<'},
    {0xBD, "Minus", u'-', u'_'},
    {0xBE, "Period", u'.', u'>'},
    {0xBF, "Slash", u'/', u'?'},
    {0xC0, "Backquote", u'`', u'~'},
    {0xDB, "BracketLeft", u'[', u'{'},
    {0xDC, "Backslash", u'\\', u'|'},
    {0xDD, "BracketRight", u']', u'}'},
    {0xDE, "Quote", u'\'', u'"'},
}};

// Shift with the digits 0..9.
constexpr std::u16string_view shifted_digits = u")!@#$%^&*(";

constexpr std::array<std::string_view, 10> digit_codes{
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
    "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
};

constexpr std::array<std::string_view, 26> letter_codes{
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
    "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
    "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
};

bool is_letter(std::uint32_t key) {
  return key >= vk::key_a && key < vk::key_a + 26u;
}
bool is_digit(std::uint32_t key) {
  return key >= vk::key_0 && key < vk::key_0 + 10u;
}

}  // namespace

std::optional<char16_t> layout_character(std::uint32_t virtual_key, bool shift, bool caps_lock) {
  if (is_letter(virtual_key)) {
    const auto upper = static_cast<char16_t>(virtual_key);
    // Caps Lock and Shift cancel out for letters only.
    return shift != caps_lock ? upper : static_cast<char16_t>(upper - u'A' + u'a');
  }
  if (is_digit(virtual_key)) {
    const std::size_t digit = virtual_key - vk::key_0;
    return shift ? shifted_digits[digit] : static_cast<char16_t>(u'0' + digit);
  }
  for (const PunctuationKey& key : punctuation_keys) {
    if (key.virtual_key == virtual_key) return shift ? key.shifted : key.plain;
  }
  return std::nullopt;
}

std::optional<std::string_view> layout_key_code(std::uint32_t virtual_key) {
  if (is_letter(virtual_key)) return letter_codes[virtual_key - vk::key_a];
  if (is_digit(virtual_key)) return digit_codes[virtual_key - vk::key_0];
  for (const PunctuationKey& key : punctuation_keys) {
    if (key.virtual_key == virtual_key) return key.code;
  }
  return std::nullopt;
}

std::optional<LayoutKeystroke> layout_keystroke_for(char16_t character) {
  if (character >= u'a' && character <= u'z')
    return LayoutKeystroke{static_cast<std::uint16_t>(vk::key_a + (character - u'a')), false};
  if (character >= u'A' && character <= u'Z')
    return LayoutKeystroke{static_cast<std::uint16_t>(character), true};
  if (character >= u'0' && character <= u'9')
    return LayoutKeystroke{static_cast<std::uint16_t>(character), false};
  if (const std::size_t at = shifted_digits.find(character); at != std::u16string_view::npos)
    return LayoutKeystroke{static_cast<std::uint16_t>(vk::key_0 + at), true};
  for (const PunctuationKey& key : punctuation_keys) {
    if (key.plain == character) return LayoutKeystroke{key.virtual_key, false};
    if (key.shifted == character) return LayoutKeystroke{key.virtual_key, true};
  }
  return std::nullopt;
}

}  // namespace platform::standin
