#pragma once

#include <cstdint>
#include <vector>

#include "src/platform/desktop_types.h"

// Pixels of the screen as a capture sees them: visible windows composed in
// z-order, windows excluded from capture left out, layered windows as their
// last bitmap. Windows: a GDI grab (GetDC of the screen, a top-down 32-bit DIB
// section, BitBlt with SRCCOPY | CAPTUREBLT); the stand-in: the desktop model.
namespace platform {

// BitBlt raster operations the grab uses.
namespace rop {
inline constexpr std::uint32_t srccopy = 0x00CC0020;
inline constexpr std::uint32_t captureblt = 0x40000000;
}  // namespace rop

// Top-down BGRA, four bytes a pixel, rows without padding. The alpha byte of
// a screen grab is whatever the screen holds (usually 255).
struct ScreenPixels {
  Size size;
  std::vector<std::uint8_t> bgra;
};

// Grabs `rect` (virtual-screen physical pixels; parts off every monitor read
// black). Fails with the last error of the GDI step that failed: GetDC,
// CreateCompatibleDC, CreateDIBSection, SelectObject or BitBlt. Blocking; any
// thread.
Win32Result<ScreenPixels> grab_screen_rect(const Rect& rect);

}  // namespace platform
