#include "src/platform/text_raster.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/platform/windows/wide.h"

namespace platform {

namespace {

// GDI draws grey-scale antialiased white text on black: the red channel is
// the coverage. Releases everything it made on every path.
class GdiCanvas {
 public:
  ~GdiCanvas() {
    if (memory_ != nullptr && previous_font_ != nullptr) SelectObject(memory_, previous_font_);
    if (memory_ != nullptr && previous_bitmap_ != nullptr) SelectObject(memory_, previous_bitmap_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (font_ != nullptr) DeleteObject(font_);
    if (memory_ != nullptr) DeleteDC(memory_);
  }

  core::Status open(const TextRasterRequest& request) {
    memory_ = CreateCompatibleDC(nullptr);
    if (memory_ == nullptr) return core::fail("CreateCompatibleDC failed for the text layout");
    font_ = CreateFontW(-static_cast<int>(std::lround(request.size_px)), 0, 0, 0,
                        static_cast<int>(request.weight), FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
    if (font_ == nullptr) return core::fail("CreateFontW failed for the text layout");
    previous_font_ = SelectObject(memory_, font_);
    return {};
  }

  core::Result<RECT> measure(const std::wstring& text, UINT format, LONG width) {
    RECT box{0, 0, width, 0};
    if (DrawTextW(memory_, text.c_str(), static_cast<int>(text.size()), &box,
                  format | DT_CALCRECT) == 0) {
      return core::fail("DrawTextW could not measure the text");
    }
    return box;
  }

  core::Result<const std::uint8_t*> draw(const std::wstring& text, UINT format, LONG width,
                                         LONG height, RECT box) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr || bits == nullptr)
      return core::fail("CreateDIBSection failed for text");
    previous_bitmap_ = SelectObject(memory_, bitmap_);
    std::memset(bits, 0, static_cast<std::size_t>(width) * height * 4);
    SetBkMode(memory_, TRANSPARENT);
    SetTextColor(memory_, RGB(255, 255, 255));
    DrawTextW(memory_, text.c_str(), static_cast<int>(text.size()), &box, format);
    GdiFlush();
    return static_cast<const std::uint8_t*>(bits);
  }

 private:
  HDC memory_ = nullptr;
  HFONT font_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_font_ = nullptr;
  HGDIOBJ previous_bitmap_ = nullptr;
};

}  // namespace

core::Result<TextRaster> rasterize_text(const TextRasterRequest& request) {
  if (!(request.size_px > 0) || !std::isfinite(request.size_px) || request.size_px > 4096) {
    return core::fail("text size is out of range");
  }
  const std::wstring text = windows::to_wide(request.text);
  UINT format = DT_NOPREFIX | DT_EXPANDTABS;
  if (request.wrap) format |= DT_WORDBREAK;
  if (!request.wrap) format |= DT_SINGLELINE;
  if (request.centre_lines) format |= DT_CENTER;
  const bool boxed = request.max_width_px < 1.0e6F;
  const LONG box_width = boxed ? static_cast<LONG>(std::floor(request.max_width_px)) : 0;
  GdiCanvas canvas;
  TRY(canvas.open(request));
  const RECT measured = TRY(canvas.measure(text, format, box_width));
  // Room for glyphs that reach past their advance, on every side.
  const LONG pad = static_cast<LONG>(std::lround(request.size_px));
  const LONG width = std::max<LONG>(box_width, measured.right - measured.left) + 2 * pad;
  const LONG height = (measured.bottom - measured.top) + 2 * pad;
  if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > 64LL * 1024 * 1024) {
    return core::fail("text layout is too large");
  }
  // Drawn with the layout box moved right and down by the pad.
  const RECT box{pad, pad, width - pad, height - pad};
  const std::uint8_t* bits = TRY(canvas.draw(text, format, width, height, box));
  LONG x0 = width;
  LONG y0 = height;
  LONG x1 = -1;
  LONG y1 = -1;
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      if (bits[(static_cast<std::size_t>(y) * width + x) * 4 + 2] == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < x0 || y1 < y0) return TextRaster{};
  TextRaster raster;
  raster.ink_left = x0 - pad;
  raster.ink_top = y0 - pad;
  raster.width = x1 - x0 + 1;
  raster.height = y1 - y0 + 1;
  raster.coverage.resize(static_cast<std::size_t>(raster.width) * raster.height);
  for (LONG y = 0; y < raster.height; ++y) {
    for (LONG x = 0; x < raster.width; ++x) {
      raster.coverage[static_cast<std::size_t>(y) * raster.width + x] =
          bits[(static_cast<std::size_t>(y0 + y) * width + x0 + x) * 4 + 2];
    }
  }
  return raster;
}

}  // namespace platform
