#pragma once

#include "src/platform/windows/winrt_com.h"

// Direct2D and DirectWrite as the overlay surface calls them, declared here in
// their slot order (only up to the last slot used). Every interface follows
// IUnknown's three slots; slots the surface never calls keep their place
// with untyped parameters.
namespace platform::windows::direct2d_com {

using winrt_com::Unknown;

// {06152247-6F50-465A-9245-118BFD3B6007}
inline constexpr GUID iid_d2d1_factory{
    0x06152247, 0x6F50, 0x465A, {0x92, 0x45, 0x11, 0x8B, 0xFD, 0x3B, 0x60, 0x07}};
// {B859EE5A-D838-4B5B-A2E8-1ADC7D93DB48}
inline constexpr GUID iid_dwrite_factory{
    0xB859EE5A, 0xD838, 0x4B5B, {0xA2, 0xE8, 0x1A, 0xDC, 0x7D, 0x93, 0xDB, 0x48}};

// D2D1_FACTORY_TYPE_SINGLE_THREADED, DWRITE_FACTORY_TYPE_SHARED.
inline constexpr int factory_single_threaded = 0;
inline constexpr int dwrite_factory_shared = 0;
// DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED.
inline constexpr std::uint32_t format_b8g8r8a8_unorm = 87;
inline constexpr std::uint32_t alpha_premultiplied = 1;
// D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, D2D1_ANTIALIAS_MODE_ALIASED.
inline constexpr std::uint32_t interpolation_linear = 1;
inline constexpr std::uint32_t antialias_aliased = 1;
// DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, DWRITE_WORD_WRAPPING_*,
// DWRITE_TEXT_ALIGNMENT_CENTER.
inline constexpr std::uint32_t font_style_normal = 0;
inline constexpr std::uint32_t font_stretch_normal = 5;
inline constexpr std::uint32_t word_wrapping_wrap = 0;
inline constexpr std::uint32_t word_wrapping_none = 1;
inline constexpr std::uint32_t text_alignment_center = 2;

struct ColorF {
  float r, g, b, a;
};
struct RectF {
  float left, top, right, bottom;
};
struct Point2F {
  float x, y;
};
struct SizeU {
  std::uint32_t width, height;
};
struct RoundedRect {
  RectF rect;
  float radius_x, radius_y;
};
struct Ellipse {
  Point2F point;
  float radius_x, radius_y;
};
struct PixelFormat {
  std::uint32_t format;
  std::uint32_t alpha_mode;
};
struct RenderTargetProperties {
  std::uint32_t type;  // D2D1_RENDER_TARGET_TYPE_DEFAULT: 0
  PixelFormat pixel_format;
  float dpi_x, dpi_y;
  std::uint32_t usage;      // D2D1_RENDER_TARGET_USAGE_NONE: 0
  std::uint32_t min_level;  // D2D1_FEATURE_LEVEL_DEFAULT: 0
};
static_assert(sizeof(RenderTargetProperties) == 28);
struct BitmapProperties {
  PixelFormat pixel_format;
  float dpi_x, dpi_y;
};
struct TextMetrics {
  float left, top, width, width_including_trailing_whitespace, height, layout_width, layout_height;
  std::uint32_t max_bidi_reordering_depth, line_count;
};
static_assert(sizeof(TextMetrics) == 36);
struct OverhangMetrics {
  float left, top, right, bottom;
};

struct DcRenderTarget;

// Slot order follows IUnknown's.
struct Factory : Unknown {
  virtual HRESULT __stdcall reload_system_metrics() = 0;
  virtual void __stdcall get_desktop_dpi(float*, float*) = 0;
  virtual HRESULT __stdcall create_rectangle_geometry(const void*, void**) = 0;
  virtual HRESULT __stdcall create_rounded_rectangle_geometry(const void*, void**) = 0;
  virtual HRESULT __stdcall create_ellipse_geometry(const void*, void**) = 0;
  virtual HRESULT __stdcall create_geometry_group(int, void**, UINT32, void**) = 0;
  virtual HRESULT __stdcall create_transformed_geometry(void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_path_geometry(void**) = 0;
  virtual HRESULT __stdcall create_stroke_style(const void*, const float*, UINT32, void**) = 0;
  virtual HRESULT __stdcall create_drawing_state_block(const void*, void*, void**) = 0;
  virtual HRESULT __stdcall create_wic_bitmap_render_target(void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_hwnd_render_target(const void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_dxgi_surface_render_target(void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_dc_render_target(const RenderTargetProperties* properties,
                                                    DcRenderTarget** target) = 0;

 protected:
  ~Factory() = default;
};

// ID2D1Resource. Slot order follows IUnknown's.
struct Resource : Unknown {
  virtual void __stdcall get_factory(Factory** factory) = 0;

 protected:
  ~Resource() = default;
};

// ID2D1Brush and ID2D1SolidColorBrush: handed to the drawing calls only.
struct Brush : Resource {
 protected:
  ~Brush() = default;
};
struct SolidColorBrush : Brush {
 protected:
  ~SolidColorBrush() = default;
};

// ID2D1Bitmap (through ID2D1Image): handed to DrawBitmap only.
struct Bitmap : Resource {
 protected:
  ~Bitmap() = default;
};

struct TextLayout;

// ID2D1RenderTarget. Slot order follows ID2D1Resource's.
struct RenderTarget : Resource {
  virtual HRESULT __stdcall create_bitmap(SizeU size, const void* source, UINT32 pitch,
                                          const BitmapProperties* properties, Bitmap** bitmap) = 0;
  virtual HRESULT __stdcall create_bitmap_from_wic_bitmap(void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_shared_bitmap(const GUID&, void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_bitmap_brush(void*, const void*, const void*, void**) = 0;
  virtual HRESULT __stdcall create_solid_color_brush(const ColorF* color, const void* properties,
                                                     SolidColorBrush** brush) = 0;
  virtual HRESULT __stdcall create_gradient_stop_collection(const void*, UINT32, int, int,
                                                            void**) = 0;
  virtual HRESULT __stdcall create_linear_gradient_brush(const void*, const void*, void*,
                                                         void**) = 0;
  virtual HRESULT __stdcall create_radial_gradient_brush(const void*, const void*, void*,
                                                         void**) = 0;
  virtual HRESULT __stdcall create_compatible_render_target(const void*, const void*, const void*,
                                                            int, void**) = 0;
  virtual HRESULT __stdcall create_layer(const void*, void**) = 0;
  virtual HRESULT __stdcall create_mesh(void**) = 0;
  virtual void __stdcall draw_line(Point2F, Point2F, Brush*, float, void*) = 0;
  virtual void __stdcall draw_rectangle(const RectF*, Brush*, float, void*) = 0;
  virtual void __stdcall fill_rectangle(const RectF*, Brush*) = 0;
  virtual void __stdcall draw_rounded_rectangle(const RoundedRect* rect, Brush* brush,
                                                float stroke_width, void* stroke_style) = 0;
  virtual void __stdcall fill_rounded_rectangle(const RoundedRect* rect, Brush* brush) = 0;
  virtual void __stdcall draw_ellipse(const Ellipse*, Brush*, float, void*) = 0;
  virtual void __stdcall fill_ellipse(const Ellipse* ellipse, Brush* brush) = 0;
  virtual void __stdcall draw_geometry(void*, Brush*, float, void*) = 0;
  virtual void __stdcall fill_geometry(void*, Brush*, Brush*) = 0;
  virtual void __stdcall fill_mesh(void*, Brush*) = 0;
  virtual void __stdcall fill_opacity_mask(Bitmap*, Brush*, int, const RectF*, const RectF*) = 0;
  virtual void __stdcall draw_bitmap(Bitmap* bitmap, const RectF* destination, float opacity,
                                     std::uint32_t interpolation, const RectF* source) = 0;
  virtual void __stdcall draw_text(const wchar_t*, UINT32, void*, const RectF*, Brush*, int,
                                   int) = 0;
  virtual void __stdcall draw_text_layout(Point2F origin, TextLayout* layout, Brush* brush,
                                          std::uint32_t options) = 0;
  virtual void __stdcall draw_glyph_run(Point2F, const void*, Brush*, int) = 0;
  virtual void __stdcall set_transform(const void*) = 0;
  virtual void __stdcall get_transform(void*) = 0;
  virtual void __stdcall set_antialias_mode(int) = 0;
  virtual int __stdcall get_antialias_mode() = 0;
  virtual void __stdcall set_text_antialias_mode(int) = 0;
  virtual int __stdcall get_text_antialias_mode() = 0;
  virtual void __stdcall set_text_rendering_params(void*) = 0;
  virtual void __stdcall get_text_rendering_params(void**) = 0;
  virtual void __stdcall set_tags(std::uint64_t, std::uint64_t) = 0;
  virtual void __stdcall get_tags(std::uint64_t*, std::uint64_t*) = 0;
  virtual void __stdcall push_layer(const void*, void*) = 0;
  virtual void __stdcall pop_layer() = 0;
  virtual HRESULT __stdcall flush(std::uint64_t*, std::uint64_t*) = 0;
  virtual void __stdcall save_drawing_state(void*) = 0;
  virtual void __stdcall restore_drawing_state(void*) = 0;
  virtual void __stdcall push_axis_aligned_clip(const RectF* clip, std::uint32_t antialias) = 0;
  virtual void __stdcall pop_axis_aligned_clip() = 0;
  virtual void __stdcall clear(const ColorF* color) = 0;
  virtual void __stdcall begin_draw() = 0;
  virtual HRESULT __stdcall end_draw(std::uint64_t* tag1, std::uint64_t* tag2) = 0;

 protected:
  ~RenderTarget() = default;
};

// ID2D1DCRenderTarget: the slots between EndDraw and BindDC are left out
// of RenderTarget, so BindDC is declared at its own place here.
struct DcRenderTarget : RenderTarget {
  virtual void __stdcall get_pixel_format(void*) = 0;
  virtual void __stdcall set_dpi(float, float) = 0;
  virtual void __stdcall get_dpi(float*, float*) = 0;
  virtual void __stdcall get_size(void*) = 0;
  virtual void __stdcall get_pixel_size(void*) = 0;
  virtual UINT32 __stdcall get_maximum_bitmap_size() = 0;
  virtual BOOL __stdcall is_supported(const void*) = 0;
  virtual HRESULT __stdcall bind_dc(HDC dc, const RECT* rect) = 0;

 protected:
  ~DcRenderTarget() = default;
};

struct TextFormat;

// IDWriteFactory. Slot order follows IUnknown's.
struct WriteFactory : Unknown {
  virtual HRESULT __stdcall get_system_font_collection(void**, BOOL) = 0;
  virtual HRESULT __stdcall create_custom_font_collection(void*, const void*, UINT32, void**) = 0;
  virtual HRESULT __stdcall register_font_collection_loader(void*) = 0;
  virtual HRESULT __stdcall unregister_font_collection_loader(void*) = 0;
  virtual HRESULT __stdcall create_font_file_reference(const wchar_t*, const FILETIME*, void**) = 0;
  virtual HRESULT __stdcall create_custom_font_file_reference(const void*, UINT32, void*,
                                                              void**) = 0;
  virtual HRESULT __stdcall create_font_face(int, UINT32, void* const*, UINT32, int, void**) = 0;
  virtual HRESULT __stdcall create_rendering_params(void**) = 0;
  virtual HRESULT __stdcall create_monitor_rendering_params(HMONITOR, void**) = 0;
  virtual HRESULT __stdcall create_custom_rendering_params(float, float, float, int, int,
                                                           void**) = 0;
  virtual HRESULT __stdcall register_font_file_loader(void*) = 0;
  virtual HRESULT __stdcall unregister_font_file_loader(void*) = 0;
  virtual HRESULT __stdcall create_text_format(const wchar_t* family, void* collection,
                                               std::uint32_t weight, std::uint32_t style,
                                               std::uint32_t stretch, float size,
                                               const wchar_t* locale, TextFormat** format) = 0;
  virtual HRESULT __stdcall create_typography(void**) = 0;
  virtual HRESULT __stdcall get_gdi_interop(void**) = 0;
  virtual HRESULT __stdcall create_text_layout(const wchar_t* text, UINT32 length,
                                               TextFormat* format, float max_width,
                                               float max_height, TextLayout** layout) = 0;

 protected:
  ~WriteFactory() = default;
};

// IDWriteTextFormat. Slot order follows IUnknown's.
struct TextFormat : Unknown {
  virtual HRESULT __stdcall set_text_alignment(std::uint32_t alignment) = 0;
  virtual HRESULT __stdcall set_paragraph_alignment(std::uint32_t) = 0;
  virtual HRESULT __stdcall set_word_wrapping(std::uint32_t wrapping) = 0;
  virtual HRESULT __stdcall set_reading_direction(std::uint32_t) = 0;
  virtual HRESULT __stdcall set_flow_direction(std::uint32_t) = 0;
  virtual HRESULT __stdcall set_incremental_tab_stop(float) = 0;
  virtual HRESULT __stdcall set_trimming(const void*, void*) = 0;
  virtual HRESULT __stdcall set_line_spacing(std::uint32_t, float, float) = 0;
  virtual std::uint32_t __stdcall get_text_alignment() = 0;
  virtual std::uint32_t __stdcall get_paragraph_alignment() = 0;
  virtual std::uint32_t __stdcall get_word_wrapping() = 0;
  virtual std::uint32_t __stdcall get_reading_direction() = 0;
  virtual std::uint32_t __stdcall get_flow_direction() = 0;
  virtual float __stdcall get_incremental_tab_stop() = 0;
  virtual HRESULT __stdcall get_trimming(void*, void**) = 0;
  virtual HRESULT __stdcall get_line_spacing(std::uint32_t*, float*, float*) = 0;
  virtual HRESULT __stdcall get_font_collection(void**) = 0;
  virtual UINT32 __stdcall get_font_family_name_length() = 0;
  virtual HRESULT __stdcall get_font_family_name(wchar_t*, UINT32) = 0;
  virtual std::uint32_t __stdcall get_font_weight() = 0;
  virtual std::uint32_t __stdcall get_font_style() = 0;
  virtual std::uint32_t __stdcall get_font_stretch() = 0;
  virtual float __stdcall get_font_size() = 0;
  virtual UINT32 __stdcall get_locale_name_length() = 0;
  virtual HRESULT __stdcall get_locale_name(wchar_t*, UINT32) = 0;

 protected:
  ~TextFormat() = default;
};

// IDWriteTextLayout; the range getters that share a name with the format's
// getters are named for their range here. Slot order follows IDWriteTextFormat's.
struct TextLayout : TextFormat {
  virtual HRESULT __stdcall set_max_width(float width) = 0;
  virtual HRESULT __stdcall set_max_height(float height) = 0;
  virtual HRESULT __stdcall set_font_collection(void*, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_font_family_name(const wchar_t*, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_font_weight(std::uint32_t, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_font_style(std::uint32_t, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_font_stretch(std::uint32_t, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_font_size(float, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_underline(BOOL, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_strikethrough(BOOL, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_drawing_effect(void*, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_inline_object(void*, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_typography(void*, std::uint64_t) = 0;
  virtual HRESULT __stdcall set_locale_name(const wchar_t*, std::uint64_t) = 0;
  virtual float __stdcall get_max_width() = 0;
  virtual float __stdcall get_max_height() = 0;
  virtual HRESULT __stdcall get_range_font_collection(UINT32, void**, void*) = 0;
  virtual HRESULT __stdcall get_range_font_family_name_length(UINT32, UINT32*, void*) = 0;
  virtual HRESULT __stdcall get_range_font_family_name(UINT32, wchar_t*, UINT32, void*) = 0;
  virtual HRESULT __stdcall get_range_font_weight(UINT32, std::uint32_t*, void*) = 0;
  virtual HRESULT __stdcall get_range_font_style(UINT32, std::uint32_t*, void*) = 0;
  virtual HRESULT __stdcall get_range_font_stretch(UINT32, std::uint32_t*, void*) = 0;
  virtual HRESULT __stdcall get_range_font_size(UINT32, float*, void*) = 0;
  virtual HRESULT __stdcall get_underline(UINT32, BOOL*, void*) = 0;
  virtual HRESULT __stdcall get_strikethrough(UINT32, BOOL*, void*) = 0;
  virtual HRESULT __stdcall get_drawing_effect(UINT32, void**, void*) = 0;
  virtual HRESULT __stdcall get_inline_object(UINT32, void**, void*) = 0;
  virtual HRESULT __stdcall get_typography(UINT32, void**, void*) = 0;
  virtual HRESULT __stdcall get_range_locale_name_length(UINT32, UINT32*, void*) = 0;
  virtual HRESULT __stdcall get_range_locale_name(UINT32, wchar_t*, UINT32, void*) = 0;
  virtual HRESULT __stdcall draw(void*, void*, float, float) = 0;
  virtual HRESULT __stdcall get_line_metrics(void*, UINT32, UINT32*) = 0;
  virtual HRESULT __stdcall get_metrics(TextMetrics* metrics) = 0;
  virtual HRESULT __stdcall get_overhang_metrics(OverhangMetrics* overhangs) = 0;

 protected:
  ~TextLayout() = default;
};

}  // namespace platform::windows::direct2d_com
