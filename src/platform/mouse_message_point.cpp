// The point a mouse message carries, the same for both backends.
#include <cstdint>

#include "src/platform/windowing.h"

namespace platform {

Point mouse_message_point(LParam lparam) {
  return Point{static_cast<std::int16_t>(lparam & 0xFFFF),
               static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
}

Win32Result<Point> mouse_message_screen_point(Hwnd hwnd, LParam lparam) {
  return client_to_screen(hwnd, mouse_message_point(lparam));
}

}  // namespace platform
