// Cursor pixels through GDI: the icon's bitmaps for its size, DrawIconEx
// into a top-down 32-bit DIB section for its look over a background.
#include "src/platform/cursor_render.h"
#include "src/platform/windows/last_error.h"

#include <windows.h>

#include <cstring>

namespace platform {

namespace {

using windows::last_error;

constexpr DWORD bitmap_info_header_bytes = 40;
constexpr UINT draw_normal = 0x0003;  // DI_NORMAL
constexpr UINT rgb_colours = 0;       // DIB_RGB_COLORS

}  // namespace

Win32Result<CursorBitmapSize> get_cursor_bitmap_size(std::uintptr_t cursor) {
  ICONINFO info{};
  if (!GetIconInfo(reinterpret_cast<HICON>(cursor), &info)) return last_error();
  const HBITMAP measured = info.hbmColor != nullptr ? info.hbmColor : info.hbmMask;
  BITMAP bitmap{};
  const int read = GetObjectW(measured, sizeof(bitmap), &bitmap);
  const DWORD error = GetLastError();
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (read == 0) return std::unexpected(Win32Error{static_cast<std::uint32_t>(error)});
  return CursorBitmapSize{bitmap.bmWidth, bitmap.bmHeight, info.hbmColor != nullptr};
}

Win32Result<std::vector<std::uint8_t>> draw_cursor_on_background(std::uintptr_t cursor,
                                                                 std::int32_t width,
                                                                 std::int32_t height,
                                                                 std::uint8_t grey) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return last_error();
  HDC memory = CreateCompatibleDC(screen);
  if (memory == nullptr) {
    auto failure = last_error();
    ReleaseDC(nullptr, screen);
    return failure;
  }
  BITMAPINFO header{};
  header.bmiHeader.biSize = bitmap_info_header_bytes;
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = -height;  // rows top to bottom
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(memory, &header, rgb_colours, &bits, nullptr, 0);
  Win32Result<std::vector<std::uint8_t>> result = std::unexpected(Win32Error{0});
  if (dib == nullptr || bits == nullptr) {
    result = last_error();
  } else {
    HGDIOBJ previous = SelectObject(memory, dib);
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    auto* pixels = static_cast<std::uint8_t*>(bits);
    for (std::size_t at = 0; at < bytes; at += 4) {
      pixels[at] = pixels[at + 1] = pixels[at + 2] = grey;
      pixels[at + 3] = 255;
    }
    if (previous == nullptr) {
      result = last_error();
    } else if (!DrawIconEx(memory, 0, 0, reinterpret_cast<HICON>(cursor), width, height, 0, nullptr,
                           draw_normal)) {
      result = last_error();
    } else {
      GdiFlush();
      std::vector<std::uint8_t> copy(bytes);
      std::memcpy(copy.data(), pixels, bytes);
      result = std::move(copy);
    }
    if (previous != nullptr) SelectObject(memory, previous);
    DeleteObject(dib);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return result;
}

}  // namespace platform
