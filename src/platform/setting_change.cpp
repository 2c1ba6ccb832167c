#include <string>

#include "src/core/utf.h"
#include "src/platform/windowing.h"

namespace platform {

// Both backends hand the area over as Windows does: UTF-16 code units.
std::string setting_change_area(LParam lparam) {
  if (lparam == 0) return {};
  const auto* area = reinterpret_cast<const char16_t*>(lparam);
  return core::utf16_to_utf8_lossy(std::u16string_view(area));
}

}  // namespace platform
