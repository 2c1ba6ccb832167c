#pragma once

#include <string>
#include <string_view>

#include "src/core/utf.h"

namespace platform::windows {

// wchar_t is UTF-16 on Windows.
inline std::wstring to_wide(std::string_view text) {
  const std::u16string units = core::utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

inline std::string from_wide(std::wstring_view text) {
  return core::utf16_to_utf8_lossy(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace platform::windows
