// The canvas port on gdi32. AlphaBlend is gdi32's GdiAlphaBlend, so the
// program needs no msimg32.
#include "src/platform/canvas.h"
#include "src/platform/windows/native_handles.h"

#include <windows.h>

namespace platform {

namespace {

using windows::to_hdc;

HGDIOBJ to_object(Hgdiobj object) {
  return reinterpret_cast<HGDIOBJ>(object.value);
}

Hgdiobj from_object(HGDIOBJ object) {
  return Hgdiobj{reinterpret_cast<std::uintptr_t>(object)};
}

// GDI calls often fail without setting a last error.
std::unexpected<Win32Error> gdi_failure() {
  const DWORD code = GetLastError();
  return std::unexpected(
      Win32Error{code == 0 ? error_code::invalid_parameter : static_cast<std::uint32_t>(code)});
}

}  // namespace

Win32Result<Hdc> create_compatible_dc(Hdc dc) {
  SetLastError(0);
  HDC made = CreateCompatibleDC(to_hdc(dc));
  if (made == nullptr) return gdi_failure();
  return Hdc{reinterpret_cast<std::uintptr_t>(made)};
}

Win32Result<Hgdiobj> create_compatible_bitmap(Hdc dc, std::int32_t width, std::int32_t height) {
  SetLastError(0);
  HBITMAP made = CreateCompatibleBitmap(to_hdc(dc), width, height);
  if (made == nullptr) return gdi_failure();
  return from_object(made);
}

Win32Result<Hgdiobj> select_object(Hdc dc, Hgdiobj object) {
  SetLastError(0);
  HGDIOBJ previous = SelectObject(to_hdc(dc), to_object(object));
  if (previous == nullptr || previous == HGDI_ERROR) return gdi_failure();
  return from_object(previous);
}

void delete_dc(Hdc dc) {
  (void)DeleteDC(to_hdc(dc));
}

void delete_object(Hgdiobj object) {
  (void)DeleteObject(to_object(object));
}

Win32Result<std::int32_t> save_dc(Hdc dc) {
  SetLastError(0);
  const int saved = SaveDC(to_hdc(dc));
  if (saved == 0) return gdi_failure();
  return saved;
}

Win32Result<void> restore_dc(Hdc dc, std::int32_t saved) {
  SetLastError(0);
  if (RestoreDC(to_hdc(dc), saved) == FALSE) return gdi_failure();
  return {};
}

Win32Result<void> intersect_clip_rect(Hdc dc, const Rect& rect) {
  SetLastError(0);
  if (IntersectClipRect(to_hdc(dc), rect.left, rect.top, rect.right, rect.bottom) == ERROR)
    return gdi_failure();
  return {};
}

Win32Result<std::int32_t> stretch_dibits(Hdc dc, const Rect& target, const Rect& source,
                                         const TopDownDib& dib) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = dib.width;
  info.bmiHeader.biHeight = -dib.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(dib.width) * static_cast<DWORD>(dib.height) * 4;
  SetLastError(0);
  const int lines = StretchDIBits(to_hdc(dc), target.left, target.top, target.width(),
                                  target.height(), source.left, source.top, source.width(),
                                  source.height(), dib.bgra.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  if (lines == 0 || lines == static_cast<int>(GDI_ERROR)) return gdi_failure();
  return lines;
}

Win32Result<void> bit_blt(Hdc target, const Rect& target_rect, Hdc source, Point source_origin,
                          std::uint32_t rop) {
  SetLastError(0);
  if (BitBlt(to_hdc(target), target_rect.left, target_rect.top, target_rect.width(),
             target_rect.height(), to_hdc(source), source_origin.x, source_origin.y, rop) == FALSE)
    return gdi_failure();
  return {};
}

Win32Result<void> pat_blt(Hdc dc, const Rect& rect, std::uint32_t rop) {
  SetLastError(0);
  if (PatBlt(to_hdc(dc), rect.left, rect.top, rect.width(), rect.height(), rop) == FALSE)
    return gdi_failure();
  return {};
}

Win32Result<void> alpha_blend(Hdc target, const Rect& target_rect, Hdc source,
                              const Rect& source_rect, std::uint8_t constant_alpha) {
  BLENDFUNCTION blend{};
  blend.BlendOp = AC_SRC_OVER;
  blend.BlendFlags = 0;
  blend.SourceConstantAlpha = constant_alpha;
  blend.AlphaFormat = 0;
  SetLastError(0);
  if (GdiAlphaBlend(to_hdc(target), target_rect.left, target_rect.top, target_rect.width(),
                    target_rect.height(), to_hdc(source), source_rect.left, source_rect.top,
                    source_rect.width(), source_rect.height(), blend) == FALSE)
    return gdi_failure();
  return {};
}

Win32Result<Hgdiobj> create_solid_brush(ColorRef color) {
  SetLastError(0);
  HBRUSH brush = CreateSolidBrush(color);
  if (brush == nullptr) return gdi_failure();
  return from_object(brush);
}

Win32Result<void> fill_rect(Hdc dc, const Rect& rect, Hgdiobj brush) {
  const RECT area{rect.left, rect.top, rect.right, rect.bottom};
  SetLastError(0);
  if (FillRect(to_hdc(dc), &area, reinterpret_cast<HBRUSH>(brush.value)) == 0) return gdi_failure();
  return {};
}

Win32Result<Hgdiobj> create_pen(std::int32_t style, std::int32_t width, ColorRef color) {
  SetLastError(0);
  HPEN pen = CreatePen(style, width, color);
  if (pen == nullptr) return gdi_failure();
  return from_object(pen);
}

Win32Result<void> move_to(Hdc dc, Point point) {
  SetLastError(0);
  if (MoveToEx(to_hdc(dc), point.x, point.y, nullptr) == FALSE) return gdi_failure();
  return {};
}

Win32Result<void> line_to(Hdc dc, Point point) {
  SetLastError(0);
  if (LineTo(to_hdc(dc), point.x, point.y) == FALSE) return gdi_failure();
  return {};
}

}  // namespace platform
