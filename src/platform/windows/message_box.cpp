#include "src/platform/message_box.h"

#include <windows.h>

#include "src/platform/windows/wide.h"

namespace platform {

void show_message_box(const std::string& text, const std::string& caption, std::uint32_t style) {
  const std::wstring wide_text = windows::to_wide(text);
  const std::wstring wide_caption = windows::to_wide(caption);
  (void)MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), style);
}

Win32Result<std::int32_t> ask_message_box(const std::string& text, const std::string& caption,
                                          std::uint32_t style) {
  const std::wstring wide_text = windows::to_wide(text);
  const std::wstring wide_caption = windows::to_wide(caption);
  const int answer = MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), style);
  if (answer == 0) return std::unexpected(Win32Error{static_cast<std::uint32_t>(GetLastError())});
  return static_cast<std::int32_t>(answer);
}

std::uint16_t user_default_ui_language() {
  return GetUserDefaultUILanguage();
}

std::vector<core::Json> standin_message_boxes() {
  return {};
}

}  // namespace platform
