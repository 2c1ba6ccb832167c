// The overlay surface on Windows: a DIB section selected into a memory
// device context, a DC render target of a single-threaded Direct2D factory
// bound to it, DirectWrite text, and UpdateLayeredWindow from that context.
#include "src/platform/overlay_surface.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "src/platform/windows/direct2d_com.h"
#include "src/platform/windows/wide.h"
#include "src/platform/windows/window_procedures.h"

extern "C" {
__declspec(dllimport) HRESULT WINAPI
    D2D1CreateFactory(int type, const GUID& iid, const void* options, void** factory);
__declspec(dllimport) HRESULT WINAPI
    DWriteCreateFactory(int type, const GUID& iid, IUnknown** factory);
}

namespace platform {

namespace {

namespace d2d = windows::direct2d_com;
using windows::winrt_com::Ref;

constexpr std::uint32_t surface_native_range = 1U << 31;
constexpr std::uint32_t surface_largest_bitmap_width = 1U << 30;

// The code a call failed_with with: its HRESULT, or 0 for one that succeeded
// without its object; none when it gave one.
template <class T>
std::optional<HResult> failed_with(HRESULT result, const Ref<T>& object) {
  if (FAILED(result)) return static_cast<HResult>(result);
  if (!object) return 0;
  return std::nullopt;
}

HResult hresult_of(HRESULT result) {
  return static_cast<HResult>(result);
}

HResult surface_last_error() {
  const DWORD code = GetLastError();
  return code == 0 ? 0 : hresult_from_win32(code);
}

d2d::ColorF d2d_colour(const OverlayColour& colour) {
  return {colour.r, colour.g, colour.b, colour.a};
}

d2d::RectF d2d_rect(const OverlayRect& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

class D2dBrush final : public OverlayBrush {
 public:
  explicit D2dBrush(Ref<d2d::SolidColorBrush> made) : brush(std::move(made)) {}
  Ref<d2d::SolidColorBrush> brush;
};

d2d::Brush* d2d_brush_of(const OverlayBrush& brush) {
  return static_cast<const D2dBrush&>(brush).brush.get();
}

// The ink box of a laid-out text, after its height was set to its metrics'.
HResultResult<OverlayInkBox> ink_box_of_layout(d2d::TextLayout& layout) {
  d2d::TextMetrics metrics{};
  if (HRESULT read = layout.get_metrics(&metrics); FAILED(read))
    return std::unexpected(hresult_of(read));
  if (HRESULT set = layout.set_max_height(metrics.height); FAILED(set))
    return std::unexpected(hresult_of(set));
  d2d::OverhangMetrics overhang{};
  if (HRESULT read = layout.get_overhang_metrics(&overhang); FAILED(read))
    return std::unexpected(hresult_of(read));
  const float max_width = layout.get_max_width();
  const OverlayInkBox ink{-overhang.left, -overhang.top, max_width + overhang.left + overhang.right,
                          metrics.height + overhang.top + overhang.bottom};
  const bool finite = std::isfinite(ink.left) && std::isfinite(ink.top) &&
                      std::isfinite(ink.width) && std::isfinite(ink.height);
  if (!finite || ink.width <= 0 || ink.height <= 0) return std::unexpected(hresult::e_invalidarg);
  return ink;
}

// "Segoe UI" of the system collection, laid out in the box asked for.
HResultResult<Ref<d2d::TextLayout>> lay_out_text(d2d::WriteFactory& factory,
                                                 const OverlayTextRequest& request) {
  Ref<d2d::TextFormat> format;
  if (auto code = failed_with(
          factory.create_text_format(L"Segoe UI", nullptr, request.weight, d2d::font_style_normal,
                                     d2d::font_stretch_normal, request.size_px, L"", format.put()),
          format)) {
    return std::unexpected(*code);
  }
  if (HRESULT set = format->set_word_wrapping(request.wrap ? d2d::word_wrapping_wrap
                                                           : d2d::word_wrapping_none);
      FAILED(set)) {
    return std::unexpected(hresult_of(set));
  }
  if (request.centred) {
    if (HRESULT set = format->set_text_alignment(d2d::text_alignment_center); FAILED(set))
      return std::unexpected(hresult_of(set));
  }
  const std::wstring text = windows::to_wide(request.text);
  Ref<d2d::TextLayout> layout;
  if (auto code = failed_with(
          factory.create_text_layout(text.c_str(), static_cast<UINT32>(text.size()), format.get(),
                                     request.max_width_px, request.max_height_px, layout.put()),
          layout)) {
    return std::unexpected(*code);
  }
  return layout;
}

class D2dTextLayout final : public OverlayTextLayout {
 public:
  explicit D2dTextLayout(Ref<d2d::TextLayout> made) : layout(std::move(made)) {}
  HResultResult<OverlayInkBox> measure_ink_box() override { return ink_box_of_layout(*layout); }
  Ref<d2d::TextLayout> layout;
};

HResultResult<Ref<d2d::WriteFactory>> make_write_factory() {
  Ref<d2d::WriteFactory> factory;
  if (auto code =
          failed_with(DWriteCreateFactory(d2d::dwrite_factory_shared, d2d::iid_dwrite_factory,
                                          reinterpret_cast<IUnknown**>(factory.put())),
                      factory)) {
    return std::unexpected(*code);
  }
  return factory;
}

// What a surface holds; released in the order the overlay's drop gives.
struct DibSurfaceParts {
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  void* bits = nullptr;
  Ref<d2d::Factory> factory;
  Ref<d2d::DcRenderTarget> target;
  Ref<d2d::WriteFactory> writer;
};

class DibSurface final : public OverlaySurface {
 public:
  DibSurface(DibSurfaceParts parts, std::int32_t width, std::int32_t height)
      : parts_(std::move(parts)), width_(width), height_(height) {}
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;
  ~DibSurface() override {
    SelectObject(parts_.memory, parts_.previous);
    DeleteObject(parts_.bitmap);
    DeleteDC(parts_.memory);
    parts_.factory.reset();
    parts_.target.reset();
    parts_.writer.reset();
  }

  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  std::span<const std::uint8_t> pixels() const override {
    return {static_cast<const std::uint8_t*>(parts_.bits), byte_length()};
  }
  void zero_pixels() override { std::memset(parts_.bits, 0, byte_length()); }
  bool has_render_target() const override { return static_cast<bool>(parts_.target); }

  HResultResult<void> bind() override {
    const RECT whole{0, 0, width_, height_};
    if (HRESULT bound = parts_.target->bind_dc(parts_.memory, &whole); FAILED(bound))
      return std::unexpected(hresult_of(bound));
    return {};
  }

  HResultResult<std::unique_ptr<OverlayBrush>> create_brush(const OverlayColour& colour) override {
    const d2d::ColorF color = d2d_colour(colour);
    Ref<d2d::SolidColorBrush> brush;
    if (auto code = failed_with(
            parts_.target->create_solid_color_brush(&color, nullptr, brush.put()), brush))
      return std::unexpected(*code);
    return std::make_unique<D2dBrush>(std::move(brush));
  }

  HResultResult<std::unique_ptr<OverlayTextLayout>> create_text_layout(
      const OverlayTextRequest& request) override {
    auto layout = TRY(lay_out_text(*parts_.writer, request));
    return std::make_unique<D2dTextLayout>(std::move(layout));
  }

  void begin_draw() override {
    parts_.target->begin_draw();
    const d2d::ColorF transparent{0, 0, 0, 0};
    parts_.target->clear(&transparent);
  }
  void fill_rounded_rect(const OverlayRect& rect, float radius,
                         const OverlayBrush& brush) override {
    const d2d::RoundedRect rounded{d2d_rect(rect), radius, radius};
    parts_.target->fill_rounded_rectangle(&rounded, d2d_brush_of(brush));
  }
  void stroke_rounded_rect(const OverlayRect& rect, float radius, float stroke,
                           const OverlayBrush& brush) override {
    const d2d::RoundedRect rounded{d2d_rect(rect), radius, radius};
    parts_.target->draw_rounded_rectangle(&rounded, d2d_brush_of(brush), stroke, nullptr);
  }
  void fill_circle(float cx, float cy, float radius, const OverlayBrush& brush) override {
    const d2d::Ellipse circle{{cx, cy}, radius, radius};
    parts_.target->fill_ellipse(&circle, d2d_brush_of(brush));
  }
  HResultResult<void> draw_bitmap(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                  std::uint32_t height, const OverlayRect& rect) override {
    if (width == 0 || height == 0 || width >= surface_largest_bitmap_width ||
        bgra.size() < std::size_t{width} * height * 4) {
      return std::unexpected(hresult::e_invalidarg);
    }
    const d2d::BitmapProperties properties{
        {d2d::format_b8g8r8a8_unorm, d2d::alpha_premultiplied}, 96.0F, 96.0F};
    Ref<d2d::Bitmap> bitmap;
    if (auto code = failed_with(parts_.target->create_bitmap({width, height}, bgra.data(),
                                                             4 * width, &properties, bitmap.put()),
                                bitmap)) {
      return std::unexpected(*code);
    }
    const d2d::RectF destination = d2d_rect(rect);
    parts_.target->draw_bitmap(bitmap.get(), &destination, 1.0F, d2d::interpolation_linear,
                               nullptr);
    return {};
  }
  void draw_text_layout(float x, float y, const OverlayTextLayout& layout,
                        const OverlayBrush& brush, const OverlayRect& clip) override {
    const d2d::RectF clipped = d2d_rect(clip);
    parts_.target->push_axis_aligned_clip(&clipped, d2d::antialias_aliased);
    parts_.target->draw_text_layout({x, y}, static_cast<const D2dTextLayout&>(layout).layout.get(),
                                    d2d_brush_of(brush), 0);
    parts_.target->pop_axis_aligned_clip();
  }
  HResultResult<void> end_draw() override {
    if (HRESULT ended = parts_.target->end_draw(nullptr, nullptr); FAILED(ended))
      return std::unexpected(hresult_of(ended));
    return {};
  }

  core::Result<void, OverlaySurfaceFailure> push_to_layered_window(Hwnd window,
                                                                   Point position) override {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr || screen == reinterpret_cast<HDC>(-1)) {
      return std::unexpected(
          overlay_fixed_failure("GetDC returned an invalid screen device context"));
    }
    POINT destination{position.x, position.y};
    SIZE size{width_, height_};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const BOOL pushed = UpdateLayeredWindow(windows::to_hwnd(window), screen, &destination, &size,
                                            parts_.memory, &source, 0, &blend, ULW_ALPHA);
    const HResult code = pushed ? 0 : surface_last_error();
    ReleaseDC(nullptr, screen);
    if (!pushed) return std::unexpected(OverlaySurfaceFailure{"UpdateLayeredWindow", true, code});
    return {};
  }

 private:
  std::size_t byte_length() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
  }

  DibSurfaceParts parts_;
  std::int32_t width_;
  std::int32_t height_;
};

OverlaySurfaceFailure surface_call_failure(std::string_view operation, HResult code) {
  return OverlaySurfaceFailure{std::string(operation), true, code};
}

}  // namespace

core::Result<std::unique_ptr<OverlaySurface>, OverlaySurfaceFailure> create_overlay_surface(
    std::uint32_t width, std::uint32_t height) {
  if (width >= surface_native_range)
    return std::unexpected(overlay_fixed_failure("overlay width exceeds the native range"));
  if (height >= surface_native_range)
    return std::unexpected(overlay_fixed_failure("overlay height exceeds the native range"));
  HDC screen = GetDC(nullptr);
  if (screen == nullptr || screen == reinterpret_cast<HDC>(-1))
    return std::unexpected(
        overlay_fixed_failure("GetDC returned an invalid screen device context"));
  DibSurfaceParts parts;
  parts.memory = CreateCompatibleDC(screen);
  if (parts.memory == nullptr) {
    ReleaseDC(nullptr, screen);
    return std::unexpected(
        overlay_fixed_failure("CreateCompatibleDC returned an invalid overlay device context"));
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  info.bmiHeader.biSizeImage = pixels < (1ULL << 30) ? static_cast<DWORD>(pixels * 4) : 0;
  parts.bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &parts.bits, nullptr, 0);
  if (parts.bitmap == nullptr) {
    const HResult code = surface_last_error();
    DeleteDC(parts.memory);
    ReleaseDC(nullptr, screen);
    return std::unexpected(surface_call_failure("CreateDIBSection", code));
  }
  if (parts.bits == nullptr) {
    DeleteObject(parts.bitmap);
    DeleteDC(parts.memory);
    ReleaseDC(nullptr, screen);
    return std::unexpected(
        overlay_fixed_failure("CreateDIBSection returned no overlay frame buffer"));
  }
  parts.previous = SelectObject(parts.memory, parts.bitmap);
  if (parts.previous == nullptr) {
    const auto code = static_cast<HResult>(GetLastError());
    DeleteObject(parts.bitmap);
    DeleteDC(parts.memory);
    ReleaseDC(nullptr, screen);
    return std::unexpected(
        OverlaySurfaceFailure{"SelectObject could not attach the overlay bitmap", false, code});
  }
  auto undo = [&](std::string_view operation, HResult code) {
    parts.target.reset();
    parts.factory.reset();
    ReleaseDC(nullptr, screen);
    SelectObject(parts.memory, parts.previous);
    DeleteObject(parts.bitmap);
    DeleteDC(parts.memory);
    return std::unexpected(surface_call_failure(operation, code));
  };
  if (auto code = failed_with(D2D1CreateFactory(d2d::factory_single_threaded, d2d::iid_d2d1_factory,
                                                nullptr, parts.factory.put_void()),
                              parts.factory)) {
    return undo("D2D1CreateFactory", *code);
  }
  const d2d::RenderTargetProperties properties{
      0, {d2d::format_b8g8r8a8_unorm, d2d::alpha_premultiplied}, 96.0F, 96.0F, 0, 0};
  if (auto code = failed_with(
          parts.factory->create_dc_render_target(&properties, parts.target.put()), parts.target)) {
    return undo("CreateDCRenderTarget", *code);
  }
  auto writer = make_write_factory();
  if (!writer) return undo("DWriteCreateFactory", writer.error());
  parts.writer = std::move(*writer);
  ReleaseDC(nullptr, screen);
  return std::make_unique<DibSurface>(std::move(parts), static_cast<std::int32_t>(width),
                                      static_cast<std::int32_t>(height));
}

std::optional<float> measure_text_ink_height(std::string_view text) {
  auto factory = make_write_factory();
  if (!factory) return std::nullopt;
  OverlayTextRequest request;
  request.text = std::string(text);
  request.size_px = 64;
  auto layout = lay_out_text(**factory, request);
  if (!layout) return std::nullopt;
  d2d::TextMetrics metrics{};
  if (FAILED((*layout)->get_metrics(&metrics))) return std::nullopt;
  if (FAILED((*layout)->set_max_width(std::max(metrics.width_including_trailing_whitespace, 1.0F))))
    return std::nullopt;
  auto ink = ink_box_of_layout(**layout);
  if (!ink) return std::nullopt;
  return ink->height;
}

}  // namespace platform
