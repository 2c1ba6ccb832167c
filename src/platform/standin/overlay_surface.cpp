// The stand-in's overlay surface: a pixel buffer our own rasteriser draws
// into, FreeType text for the layouts, and the model's layered windows for
// the push.
#include "src/platform/overlay_surface.h"

#include <cmath>
#include <limits>
#include <vector>

#include "src/platform/standin/overlay_painter.h"
#include "src/platform/standin/text_raster.h"
#include "src/platform/windowing.h"

namespace platform {

namespace {

constexpr std::uint32_t surface_native_range = 1U << 31;
constexpr std::uint32_t surface_largest_bitmap_width = 1U << 30;

class PainterBrush final : public OverlayBrush {
 public:
  explicit PainterBrush(const OverlayColour& made) : colour(made) {}
  OverlayColour colour;
};

class RasterTextLayout final : public OverlayTextLayout {
 public:
  explicit RasterTextLayout(OverlayTextRequest request) : request_(std::move(request)) {}

  HResultResult<OverlayInkBox> measure_ink_box() override {
    auto made = raster();
    if (!made) return std::unexpected(made.error());
    const TextRaster& laid = **made;
    if (laid.width <= 0 || laid.height <= 0) return std::unexpected(hresult::e_invalidarg);
    return OverlayInkBox{static_cast<float>(laid.ink_left), static_cast<float>(laid.ink_top),
                         static_cast<float>(laid.width), static_cast<float>(laid.height)};
  }

  // The coverage of the laid-out text, made once.
  HResultResult<const TextRaster*> raster() const {
    if (!raster_) {
      TextRasterRequest asked;
      asked.text = request_.text;
      asked.size_px = request_.size_px;
      asked.weight = request_.weight;
      asked.wrap = request_.wrap;
      asked.max_width_px = request_.max_width_px;
      asked.centre_lines = request_.centred;
      auto laid = rasterize_text(asked);
      if (!laid) return std::unexpected(hresult::e_fail);
      raster_ = std::move(*laid);
    }
    return &*raster_;
  }

 private:
  OverlayTextRequest request_;
  mutable std::optional<TextRaster> raster_;
};

class PixelSurface final : public OverlaySurface {
 public:
  PixelSurface(std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels)
      : width_(width),
        height_(height),
        pixels_(std::move(pixels)),
        canvas_(pixels_.data(), width, height) {}

  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  std::span<const std::uint8_t> pixels() const override { return pixels_; }
  void zero_pixels() override { canvas_.clear(); }
  bool has_render_target() const override { return true; }

  HResultResult<void> bind() override { return {}; }
  HResultResult<std::unique_ptr<OverlayBrush>> create_brush(const OverlayColour& colour) override {
    return std::make_unique<PainterBrush>(colour);
  }
  HResultResult<std::unique_ptr<OverlayTextLayout>> create_text_layout(
      const OverlayTextRequest& request) override {
    return std::make_unique<RasterTextLayout>(request);
  }

  void begin_draw() override { canvas_.clear(); }
  void fill_rounded_rect(const OverlayRect& rect, float radius,
                         const OverlayBrush& brush) override {
    canvas_.fill_rounded_rect(rect, radius, colour_of(brush));
  }
  void stroke_rounded_rect(const OverlayRect& rect, float radius, float stroke,
                           const OverlayBrush& brush) override {
    canvas_.stroke_rounded_rect(rect, radius, stroke, colour_of(brush));
  }
  void fill_circle(float cx, float cy, float radius, const OverlayBrush& brush) override {
    canvas_.fill_circle(cx, cy, radius, colour_of(brush));
  }
  HResultResult<void> draw_bitmap(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                  std::uint32_t height, const OverlayRect& rect) override {
    if (width == 0 || height == 0 || width >= surface_largest_bitmap_width ||
        bgra.size() < std::size_t{width} * height * 4) {
      return std::unexpected(hresult::e_invalidarg);
    }
    canvas_.draw_bitmap(bgra, width, height, rect);
    return {};
  }
  void draw_text_layout(float x, float y, const OverlayTextLayout& layout,
                        const OverlayBrush& brush, const OverlayRect& clip) override {
    auto laid = static_cast<const RasterTextLayout&>(layout).raster();
    if (!laid) return;
    const TextRaster& raster = **laid;
    // Aliased: whole pixels whose centres lie inside.
    const standin::OverlayClip box{static_cast<std::int32_t>(std::lround(clip.left)),
                                   static_cast<std::int32_t>(std::lround(clip.top)),
                                   static_cast<std::int32_t>(std::lround(clip.right)),
                                   static_cast<std::int32_t>(std::lround(clip.bottom))};
    canvas_.draw_coverage(raster.coverage, raster.width, raster.height,
                          static_cast<std::int32_t>(std::lround(x + raster.ink_left)),
                          static_cast<std::int32_t>(std::lround(y + raster.ink_top)), box,
                          colour_of(brush));
  }
  HResultResult<void> end_draw() override { return {}; }

  core::Result<void, OverlaySurfaceFailure> push_to_layered_window(Hwnd window,
                                                                   Point position) override {
    LayeredBitmap bitmap;
    bitmap.position = position;
    bitmap.size = {width_, height_};
    bitmap.bgra = pixels_;
    bitmap.constant_alpha = 255;
    bitmap.flags = ulw::alpha;
    if (auto pushed = update_layered_window(window, bitmap); !pushed) {
      const std::uint32_t code = pushed.error().code;
      return std::unexpected(OverlaySurfaceFailure{"UpdateLayeredWindow", true,
                                                   code == 0 ? 0 : hresult_from_win32(code)});
    }
    return {};
  }

 private:
  static const OverlayColour& colour_of(const OverlayBrush& brush) {
    return static_cast<const PainterBrush&>(brush).colour;
  }

  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint8_t> pixels_;
  standin::OverlayCanvas canvas_;
};

}  // namespace

core::Result<std::unique_ptr<OverlaySurface>, OverlaySurfaceFailure> create_overlay_surface(
    std::uint32_t width, std::uint32_t height) {
  if (width >= surface_native_range)
    return std::unexpected(overlay_fixed_failure("overlay width exceeds the native range"));
  if (height >= surface_native_range)
    return std::unexpected(overlay_fixed_failure("overlay height exceeds the native range"));
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (bytes > std::numeric_limits<std::size_t>::max() / 2)
    return std::unexpected(
        overlay_fixed_failure("CreateDIBSection returned no overlay frame buffer"));
  return std::make_unique<PixelSurface>(
      static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
      std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 0));
}

std::optional<float> measure_text_ink_height(std::string_view text) {
  TextRasterRequest request;
  request.text = std::string(text);
  request.size_px = 64;
  auto measured = rasterize_text(request);
  if (!measured || measured->height <= 0) return std::nullopt;
  return static_cast<float>(measured->height);
}

}  // namespace platform
