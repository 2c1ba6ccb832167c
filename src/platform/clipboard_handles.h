#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/platform/desktop_types.h"

// The clipboard formats that hold handles rather than plain bytes: the file
// list of CF_HDROP (a DROPFILES block read with DragQueryFileW) and the GDI
// bitmap of CF_BITMAP, turned into pixels with GetObjectW, GetDC and
// GetDIBits. The clipboard must be open on the calling thread. Windows:
// user32, shell32 and gdi32; the stand-in: the desktop model, whose
// CF_BITMAP item holds a BITMAPINFOHEADER and 32-bit rows.
namespace platform {

// GetClipboardData(CF_HDROP), GlobalLock, DragQueryFileW for the count and
// then each name (its length, then the name into length + 1 units),
// GlobalUnlock. No value when the data or the lock is missing, or when a
// name query answers 0 (the names read so far are dropped).
std::optional<std::vector<std::filesystem::path>> query_clipboard_drop_files();

struct Hbitmap {
  std::uintptr_t value = 0;
};

// GetObjectW's 32-byte BITMAP record.
struct BitmapObject {
  std::int32_t type = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t width_bytes = 0;
  std::uint16_t planes = 0;
  std::uint16_t bits_per_pixel = 0;
};

// BITMAPINFOHEADER as GetDIBits reads and fills it.
struct BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: top-down rows
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 0;
  std::uint32_t compression = 0;
  std::uint32_t size_image = 0;
  std::int32_t x_pels_per_meter = 0;
  std::int32_t y_pels_per_meter = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t colours_important = 0;
};

inline constexpr std::uint32_t bi_rgb = 0;

// GetClipboardData(CF_BITMAP): a handle of 0 or -1 fails with the thread's
// last error. The handle stays the clipboard's.
Win32Result<Hbitmap> get_clipboard_bitmap();

// GetObjectW with a BITMAP record; no value when it answers 0.
std::optional<BitmapObject> get_bitmap_object(Hbitmap bitmap);

// GetDC(nullptr): the screen's device context, 0 when it fails.
Hdc get_screen_dc();
void release_screen_dc(Hdc dc);

// GetDIBits(dc, bitmap, first, count, bits, header, DIB_RGB_COLORS): the
// number of scan lines copied into `bits` (which holds count rows of the
// header's format), 0 on failure.
int get_dib_bits(Hdc dc, Hbitmap bitmap, std::uint32_t first_scan, std::uint32_t scan_count,
                 std::uint8_t* bits, BitmapInfoHeader& header);

}  // namespace platform
