#include "src/platform/capture.h"

#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/screen_model.h"

namespace platform {

Win32Result<ScreenPixels> grab_screen_rect(const Rect& rect) {
  std::shared_ptr<standin::Desktop> desktop = standin::current_desktop();
  if (rect.empty()) return std::unexpected(Win32Error{error_code::invalid_parameter});
  // Each GDI step can be scripted to fail, as the real sequence can.
  for (const char* step : {"GetDC", "CreateCompatibleDC", "CreateDIBSection", "SelectObject", "BitBlt"}) {
    std::optional<standin::Fault> fault = desktop->faults().take(step);
    if (fault && fault->mode == standin::FaultMode::fail) return std::unexpected(Win32Error{fault->code});
    if (fault && fault->mode == standin::FaultMode::null_object) {
      return std::unexpected(Win32Error{error_code::invalid_handle});
    }
  }
  standin::BgraImage image = standin::screen_model(*desktop).compose(rect);
  ScreenPixels pixels;
  pixels.size = Size{image.width, image.height};
  pixels.bgra = std::move(image.pixels);
  return pixels;
}

}  // namespace platform
