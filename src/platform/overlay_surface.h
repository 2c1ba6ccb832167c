#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// A monitor-sized surface a layered window's picture is drawn into: a
// top-down 32-bit DIB section selected into a memory device context, with a
// Direct2D DC render target over it (B8G8R8A8, premultiplied alpha, 96 dpi,
// one unit a pixel) and DirectWrite text; its pixels go to the window through
// UpdateLayeredWindow. Windows: gdi32, a single-threaded d2d1 factory and
// dwrite; the stand-in: our own antialiased rasteriser over the pixels and
// FreeType text. A surface and everything made from it stay on the thread that
// made it. Calls that can fail answer the failing HRESULT, or 0 for a call
// that succeeded without giving the object it should have.
namespace platform {

struct OverlayColour {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;  // straight alpha
};

struct OverlayRect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

// Why a surface could not be made or its picture pushed: a fixed text, or a
// failed call's operation name with its code.
struct OverlaySurfaceFailure {
  std::string text;
  bool failed_call = false;     // text names the call; code is its HRESULT (0: none recorded)
  std::optional<HResult> code;  // for a fixed text, only where one is known
};

inline OverlaySurfaceFailure overlay_fixed_failure(std::string text) {
  return OverlaySurfaceFailure{std::move(text), false, std::nullopt};
}

// A solid-colour brush of one surface.
class OverlayBrush {
 public:
  virtual ~OverlayBrush() = default;
};

// "Segoe UI" from the system collection, normal style and stretch, locale "".
struct OverlayTextRequest {
  std::string text;  // UTF-8
  float size_px = 16;
  std::uint32_t weight = 400;
  bool wrap = false;
  bool centred = false;  // each line centred in the layout's width
  float max_width_px = 1.0e6F;
  float max_height_px = 1.0e6F;
};

// The ink of a layout, relative to its origin: -overhang.left, -overhang.top,
// width + left + right and height + top + bottom of the overhang metrics, after
// the layout's maximum height was set to its metrics' height.
struct OverlayInkBox {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};

class OverlayTextLayout {
 public:
  virtual ~OverlayTextLayout() = default;
  virtual HResultResult<OverlayInkBox> measure_ink_box() = 0;
};

class OverlaySurface {
 public:
  virtual ~OverlaySurface() = default;

  virtual std::int32_t width() const = 0;
  virtual std::int32_t height() const = 0;
  // The DIB's bytes: B, G, R, A premultiplied, rows top first.
  virtual std::span<const std::uint8_t> pixels() const = 0;
  virtual void zero_pixels() = 0;
  virtual bool has_render_target() const = 0;

  // BindDC of the memory device context over {0, 0, width, height}.
  virtual HResultResult<void> bind() = 0;
  virtual HResultResult<std::unique_ptr<OverlayBrush>> create_brush(
      const OverlayColour& colour) = 0;
  virtual HResultResult<std::unique_ptr<OverlayTextLayout>> create_text_layout(
      const OverlayTextRequest& request) = 0;

  // BeginDraw, then Clear to transparent.
  virtual void begin_draw() = 0;
  virtual void fill_rounded_rect(const OverlayRect& rect, float radius,
                                 const OverlayBrush& brush) = 0;
  virtual void stroke_rounded_rect(const OverlayRect& rect, float radius, float stroke,
                                   const OverlayBrush& brush) = 0;
  virtual void fill_circle(float cx, float cy, float radius, const OverlayBrush& brush) = 0;
  // An opaque BGRA bitmap stretched into `rect` with linear interpolation; the
  // bitmap's creation can fail.
  virtual HResultResult<void> draw_bitmap(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                          std::uint32_t height, const OverlayRect& rect) = 0;
  // The layout at `origin`, inside an aliased clip of `clip`.
  virtual void draw_text_layout(float x, float y, const OverlayTextLayout& layout,
                                const OverlayBrush& brush, const OverlayRect& clip) = 0;
  virtual HResultResult<void> end_draw() = 0;

  // UpdateLayeredWindow of `window` from the memory device context, at
  // `position` on the screen, with per-pixel alpha. "GetDC returned an invalid
  // screen device context", or the call with the last error as an HRESULT.
  virtual core::Result<void, OverlaySurfaceFailure> push_to_layered_window(Hwnd window,
                                                                           Point position) = 0;
};

// Widths and heights from 2^31 up are refused before anything is made.
core::Result<std::unique_ptr<OverlaySurface>, OverlaySurfaceFailure> create_overlay_surface(
    std::uint32_t width, std::uint32_t height);

// The ink height of `text` laid out at size 64, weight 400, without
// wrapping, through a DirectWrite factory of its own; none when a call fails.
std::optional<float> measure_text_ink_height(std::string_view text);

}  // namespace platform
