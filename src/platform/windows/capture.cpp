#include "src/platform/capture.h"

#include <windows.h>

#include <cstring>

namespace platform {

namespace {

std::unexpected<ScreenGrabError> grab_failure(ScreenGrabStep step) {
  DWORD code = GetLastError();
  // GDI calls do not always set a last error; a failure still fails.
  return std::unexpected(ScreenGrabError{
      step, code == 0 ? error_code::invalid_handle : static_cast<std::uint32_t>(code)});
}

}  // namespace

core::Result<ScreenPixels, ScreenGrabError> grab_screen_rect(const Rect& rect) {
  if (rect.empty())
    return std::unexpected(ScreenGrabError{ScreenGrabStep::rect, error_code::invalid_parameter});
  HDC screen = GetDC(nullptr);
  if (screen == nullptr || screen == reinterpret_cast<HDC>(-1))
    return grab_failure(ScreenGrabStep::get_dc);
  core::Result<ScreenPixels, ScreenGrabError> result =
      std::unexpected(ScreenGrabError{ScreenGrabStep::bit_blt, error_code::invalid_handle});
  HDC memory = CreateCompatibleDC(screen);
  if (memory == nullptr) {
    result = grab_failure(ScreenGrabStep::create_compatible_dc);
  } else {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = rect.width();
    info.bmiHeader.biHeight = -rect.height();  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const std::uint64_t pixel_count = static_cast<std::uint64_t>(rect.width()) * rect.height();
    if (pixel_count < (std::uint64_t{1} << 30))
      info.bmiHeader.biSizeImage = static_cast<DWORD>(pixel_count * 4);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section == nullptr) {
      result = grab_failure(ScreenGrabStep::create_dib_section);
    } else if (bits == nullptr) {
      result = std::unexpected(
          ScreenGrabError{ScreenGrabStep::dib_section_buffer, error_code::invalid_handle});
      DeleteObject(section);
    } else {
      HGDIOBJ previous = SelectObject(memory, section);
      if (previous == nullptr || previous == HGDI_ERROR) {
        result = grab_failure(ScreenGrabStep::select_object);
      } else {
        if (!BitBlt(memory, 0, 0, rect.width(), rect.height(), screen, rect.left, rect.top,
                    rop::srccopy | rop::captureblt)) {
          result = grab_failure(ScreenGrabStep::bit_blt);
        } else {
          GdiFlush();
          ScreenPixels pixels;
          pixels.size = Size{rect.width(), rect.height()};
          pixels.bgra.resize(static_cast<std::size_t>(rect.width()) * rect.height() * 4);
          std::memcpy(pixels.bgra.data(), bits, pixels.bgra.size());
          result = std::move(pixels);
        }
        SelectObject(memory, previous);
      }
      DeleteObject(section);
    }
    DeleteDC(memory);
  }
  ReleaseDC(nullptr, screen);
  return result;
}

}  // namespace platform
