#include "src/platform/clipboard_handles.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "src/platform/windows/native_handles.h"

namespace platform {

namespace {
HBITMAP to_hbitmap(Hbitmap bitmap) {
  return reinterpret_cast<HBITMAP>(bitmap.value);
}
using windows::to_hdc;
}  // namespace

std::optional<std::vector<std::filesystem::path>> query_clipboard_drop_files() {
  HANDLE data = GetClipboardData(CF_HDROP);
  if (data == nullptr) return std::nullopt;
  void* locked = GlobalLock(data);
  if (locked == nullptr) return std::nullopt;
  HDROP drop = static_cast<HDROP>(data);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::filesystem::path> paths;
  bool complete = true;
  for (UINT index = 0; index < count; ++index) {
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    if (length == 0) {
      complete = false;
      break;
    }
    std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
    const UINT read = DragQueryFileW(drop, index, name.data(), length + 1);
    if (read == 0) {
      complete = false;
      break;
    }
    name.resize(read);
    paths.emplace_back(std::move(name));
  }
  GlobalUnlock(data);
  if (!complete) return std::nullopt;
  return paths;
}

Win32Result<Hbitmap> get_clipboard_bitmap() {
  HANDLE data = GetClipboardData(CF_BITMAP);
  if (data == nullptr || data == INVALID_HANDLE_VALUE)
    return std::unexpected(Win32Error{static_cast<std::uint32_t>(GetLastError())});
  return Hbitmap{reinterpret_cast<std::uintptr_t>(data)};
}

std::optional<BitmapObject> get_bitmap_object(Hbitmap bitmap) {
  BITMAP record{};
  if (GetObjectW(to_hbitmap(bitmap), sizeof record, &record) == 0) return std::nullopt;
  return BitmapObject{
      static_cast<std::int32_t>(record.bmType),    static_cast<std::int32_t>(record.bmWidth),
      static_cast<std::int32_t>(record.bmHeight),  static_cast<std::int32_t>(record.bmWidthBytes),
      static_cast<std::uint16_t>(record.bmPlanes), static_cast<std::uint16_t>(record.bmBitsPixel)};
}

Hdc get_screen_dc() {
  return Hdc{reinterpret_cast<std::uintptr_t>(GetDC(nullptr))};
}

void release_screen_dc(Hdc dc) {
  ReleaseDC(nullptr, to_hdc(dc));
}

int get_dib_bits(Hdc dc, Hbitmap bitmap, std::uint32_t first_scan, std::uint32_t scan_count,
                 std::uint8_t* bits, BitmapInfoHeader& header) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = header.width;
  info.bmiHeader.biHeight = header.height;
  info.bmiHeader.biPlanes = header.planes;
  info.bmiHeader.biBitCount = header.bit_count;
  info.bmiHeader.biCompression = header.compression;
  info.bmiHeader.biSizeImage = header.size_image;
  const int lines = GetDIBits(to_hdc(dc), to_hbitmap(bitmap), first_scan, scan_count, bits, &info,
                              DIB_RGB_COLORS);
  header.size_image = info.bmiHeader.biSizeImage;
  return lines;
}

}  // namespace platform
