#include "src/platform/notification_area.h"

#include "src/platform/standin/desktop/notification_area_model.h"
#include "src/platform/standin/desktop/window_internals.h"

namespace platform {

Win32Result<void> shell_notify_icon(std::uint32_t message, const NotifyIconData& data) {
  auto desktop = standin::current_desktop();
  if (auto fault = desktop->faults().take("Shell_NotifyIconW"))
    return standin::win32_fail(fault->code);
  return standin::notification_area_model(*desktop).notify(message, data);
}

HResultResult<Rect> shell_notify_icon_get_rect(const NotifyIconIdentifier& identifier) {
  auto desktop = standin::current_desktop();
  if (auto fault = desktop->faults().take("Shell_NotifyIconGetRect")) {
    return std::unexpected(static_cast<HResult>(fault->code));
  }
  return standin::notification_area_model(*desktop).rect_of(identifier);
}

Win32Result<IconHandle> create_icon(std::int32_t width, std::int32_t height,
                                    const std::vector<std::uint8_t>& and_mask,
                                    const std::vector<std::uint8_t>& bgra) {
  auto desktop = standin::current_desktop();
  if (auto fault = desktop->faults().take("CreateIcon")) return standin::win32_fail(fault->code);
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (width <= 0 || height <= 0 || and_mask.size() < pixels || bgra.size() < pixels * 4) {
    return standin::win32_fail(error_code::invalid_parameter);
  }
  standin::IconBitmap bitmap;
  bitmap.bgra.width = width;
  bitmap.bgra.height = height;
  bitmap.bgra.pixels.assign(bgra.begin(), bgra.begin() + static_cast<std::ptrdiff_t>(pixels * 4));
  // A 32-bit icon's colour carries its own alpha; the AND mask matters only
  // where every alpha is 0, as for an icon made without one.
  bool any_alpha = false;
  for (std::size_t at = 3; at < bitmap.bgra.pixels.size(); at += 4)
    any_alpha |= bitmap.bgra.pixels[at] != 0;
  if (!any_alpha) {
    for (std::size_t at = 0; at < pixels; ++at)
      bitmap.bgra.pixels[at * 4 + 3] = and_mask[at] == 0 ? 0xFF : 0x00;
  }
  return standin::store_icon_bitmap(std::move(bitmap));
}

void destroy_icon(IconHandle icon) {
  standin::forget_icon_bitmap(icon);
}

Win32Result<void> allow_window_message(Hwnd hwnd, std::uint32_t) {
  if (!is_window(hwnd)) return standin::win32_fail(error_code::invalid_window_handle);
  return {};
}

}  // namespace platform
