#pragma once

#include <cstdint>
#include <span>

#include "src/platform/desktop_types.h"

// The GDI drawing a window does in its WM_PAINT: device contexts (the paint's
// own and memory ones), compatible bitmaps, solid pens and brushes, clipping,
// and the copies (StretchDIBits, BitBlt, AlphaBlend, PatBlt). Windows: gdi32;
// the stand-in: a pixel surface per window that the screen shows in place of
// its class background, and memory bitmaps beside it. Each call runs on the
// window's thread; failures carry the last error.
namespace platform {

// A bitmap, pen or brush.
struct Hgdiobj {
  std::uintptr_t value = 0;
  explicit operator bool() const { return value != 0; }
  auto operator<=>(const Hgdiobj&) const = default;
};

// 0x00BBGGRR.
using ColorRef = std::uint32_t;
constexpr ColorRef rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) |
         (static_cast<ColorRef>(b) << 16);
}

namespace raster {
inline constexpr std::uint32_t srccopy = 0x00CC0020;
inline constexpr std::uint32_t blackness = 0x00000042;
}  // namespace raster

inline constexpr std::int32_t ps_solid = 0;

// A top-down 32-bit DIB (BITMAPINFOHEADER with a negative height, BI_RGB):
// B, G, R, X a pixel, rows without padding.
struct TopDownDib {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::span<const std::uint8_t> bgra;
};

// The device context of the paint begun on hwnd by begin_paint; none
// outside a paint.
Hdc paint_dc(Hwnd hwnd);

Win32Result<Hdc> create_compatible_dc(Hdc dc);
Win32Result<Hgdiobj> create_compatible_bitmap(Hdc dc, std::int32_t width, std::int32_t height);
// The object it replaced (none for the first pen or brush of a DC).
Win32Result<Hgdiobj> select_object(Hdc dc, Hgdiobj object);
void delete_dc(Hdc dc);
void delete_object(Hgdiobj object);

// The saved state's number; restore_dc(dc, -1) pops the last one.
Win32Result<std::int32_t> save_dc(Hdc dc);
Win32Result<void> restore_dc(Hdc dc, std::int32_t saved);
// Narrows the clip to the rectangle (logical coordinates).
Win32Result<void> intersect_clip_rect(Hdc dc, const Rect& rect);

// StretchDIBits with DIB_RGB_COLORS and SRCCOPY; answers the scan lines copied.
Win32Result<std::int32_t> stretch_dibits(Hdc dc, const Rect& target, const Rect& source,
                                         const TopDownDib& dib);
Win32Result<void> bit_blt(Hdc target, const Rect& target_rect, Hdc source, Point source_origin,
                          std::uint32_t rop);
Win32Result<void> pat_blt(Hdc dc, const Rect& rect, std::uint32_t rop);
// AC_SRC_OVER with a constant alpha and no per-pixel alpha, the source
// stretched over the target.
Win32Result<void> alpha_blend(Hdc target, const Rect& target_rect, Hdc source,
                              const Rect& source_rect, std::uint8_t constant_alpha);

Win32Result<Hgdiobj> create_solid_brush(ColorRef color);
Win32Result<void> fill_rect(Hdc dc, const Rect& rect, Hgdiobj brush);
Win32Result<Hgdiobj> create_pen(std::int32_t style, std::int32_t width, ColorRef color);
Win32Result<void> move_to(Hdc dc, Point point);
// From the current position to point, the end point left out.
Win32Result<void> line_to(Hdc dc, Point point);

}  // namespace platform
