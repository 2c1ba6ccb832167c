#include "src/region_translation/overlay_rendering.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "src/platform/hresult_error_text.h"
#include "src/platform/text_raster.h"
#include "src/platform/windowing.h"
#include "src/region_translation/overlay_painter.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::region_translation {

namespace {

using runtime_logging::SemanticLogKind;

constexpr std::uint32_t native_range = 1U << 31;

RegionTranslationError render_error(std::string diagnostic, std::string stage = "overlay-render") {
  return RegionTranslationError{RegionTranslationErrorKind::overlay_failed, std::move(stage),
                                std::move(diagnostic), std::nullopt};
}

void log_surface(std::string_view lifecycle, std::int64_t width, std::int64_t height) {
  runtime_logging::log_semantic_event_for_target(
      SemanticLogKind::lifecycle, region_translation_native_log_target,
      fmt::format("event=region_translation.overlay_render_surface lifecycle={} width={} "
                  "height={} bufferByteLength={}",
                  lifecycle, width, height, width * height * 4));
}

constexpr OverlayColour toolbar_colour{0.985F, 0.99F, 1.0F, 0.985F};
constexpr OverlayColour text_colour{0.11F, 0.14F, 0.20F, 1.0F};
constexpr OverlayColour toolbar_border_colour{0.72F, 0.76F, 0.84F, 0.95F};
constexpr OverlayColour toolbar_shadow_colour{0.05F, 0.07F, 0.12F, 0.18F};
constexpr OverlayColour region_border_colour{0.25F, 0.62F, 1.0F, 0.95F};
constexpr OverlayColour dark_text_colour{0.08F, 0.10F, 0.14F, 1.0F};
constexpr OverlayColour light_text_colour{0.98F, 0.985F, 1.0F, 1.0F};

std::int32_t saturate32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The intersection in 64 bits; none when it has no area.
struct IntersectionRect {
  std::int64_t left, top, right, bottom;
};
std::optional<IntersectionRect> intersect(const PhysicalRect& a, const PhysicalRect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right =
      std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return std::nullopt;
  return IntersectionRect{left, top, right, bottom};
}

struct FittedText {
  platform::TextRaster raster;
};

// A layout of the translation at `size`, wrapped in W; whether its ink fits W × H.
core::Result<platform::TextRaster, RegionTranslationError> lay_out(const std::string& text,
                                                                   float size, float width) {
  platform::TextRasterRequest request;
  request.text = text;
  request.size_px = size;
  request.weight = 600;
  request.wrap = true;
  request.max_width_px = width;
  request.centre_lines = true;
  auto laid = platform::rasterize_text(request);
  if (!laid)
    return std::unexpected(render_error("fit source-ink text layout failed: " + laid.error()));
  return std::move(*laid);
}

bool fits(const platform::TextRaster& raster, float width, float height) {
  return raster.width > 0 && raster.height > 0 && static_cast<float>(raster.width) <= width &&
         static_cast<float>(raster.height) <= height;
}

// The largest size from the source text's own down to the minimum whose
// layout fits, by bisection; none when nothing fits.
core::Result<std::optional<platform::TextRaster>, RegionTranslationError> fit_text(
    const std::string& text, float source_size, float minimum, float width, float height) {
  const float size0 = std::max(minimum, source_size);
  auto first = TRY(lay_out(text, size0, width));
  if (fits(first, width, height)) return std::optional(std::move(first));
  float lo = minimum;
  float hi = size0;
  float candidate = minimum;
  std::optional<platform::TextRaster> best;
  for (int round = 0; round < 13; ++round) {
    auto laid = TRY(lay_out(text, candidate, width));
    if (fits(laid, width, height)) {
      best = std::move(laid);
      if (hi - candidate < 0.1F) break;
      lo = candidate;
      candidate = (hi + candidate) / 2;
    } else {
      if (!best && candidate == minimum) break;
      if (candidate - lo < 0.1F) break;
      hi = candidate;
      candidate = (lo + candidate) / 2;
    }
  }
  return best;
}

// The em size at which the source text's ink is as tall as the block.
float source_ink_size(const RegionTranslationOverlayBlock& block) {
  const float fallback = static_cast<float>(std::max<std::uint32_t>(block.rect.height, 1));
  platform::TextRasterRequest request;
  request.text = block.source_text;
  request.size_px = 64;
  auto measured = platform::rasterize_text(request);
  if (!measured || measured->height <= 0) return fallback;
  const float size =
      64.0F * static_cast<float>(block.rect.height) / static_cast<float>(measured->height);
  return std::isfinite(size) && size > 0 ? size : fallback;
}

void draw_placeholder(OverlayCanvas& canvas, float x, float y, float w, float h, float s) {
  canvas.fill_rounded_rect({x, y + 2 * s, x + w, y + h + 2 * s}, 7 * s, toolbar_shadow_colour);
  canvas.fill_rounded_rect({x, y, x + w, y + h}, 7 * s, toolbar_colour);
  canvas.stroke_rounded_rect({x + 0.5F * s, y + 0.5F * s, x + w - 0.5F * s, y + h - 0.5F * s},
                             7 * s, std::max(s, 1.0F), toolbar_border_colour);
  const float cx = x + w / 2;
  const float cy = y + h / 2;
  for (const float dx : {-3 * s, 3 * s}) {
    for (const float dy : {-5 * s, 0.0F, 5 * s})
      canvas.fill_circle(cx + dx, cy + dy, 1.25F * s, text_colour);
  }
}

struct ElementOutcome {
  bool crowded = false;
};

core::Result<ElementOutcome, RegionTranslationError> draw_blocks(
    OverlayCanvas& canvas, const RegionTranslationOverlayWindowPlan& plan,
    const RegionTranslationOverlayElement& element, const RegionTranslationPatchCache& patches,
    float s, float minimum_font) {
  bool skipped = false;
  std::vector<PhysicalRect> drawn;
  const PhysicalRect& region = element.region;
  for (const RegionTranslationOverlayBlock& block : element.blocks) {
    const PhysicalRect absolute{saturate32(std::int64_t{region.x} + block.rect.x),
                                saturate32(std::int64_t{region.y} + block.rect.y), block.rect.width,
                                block.rect.height};
    if (block.rect.width == 0 || block.rect.height == 0 || region.width == 0 || region.height == 0)
      continue;
    const auto clipped_span = intersect(absolute, region);
    if (!clipped_span) continue;
    const PhysicalRect clipped{
        static_cast<std::int32_t>(clipped_span->left), static_cast<std::int32_t>(clipped_span->top),
        static_cast<std::uint32_t>(clipped_span->right - clipped_span->left),
        static_cast<std::uint32_t>(clipped_span->bottom - clipped_span->top)};
    const float source_size = source_ink_size(block);
    if (clipped.width < 3 || clipped.height < 3) {
      skipped = true;
      continue;
    }
    const float inner_width = static_cast<float>(clipped.width) - 2;
    const float inner_height = static_cast<float>(clipped.height) - 2;
    auto fitted = TRY(fit_text(block.text, source_size, minimum_font, inner_width, inner_height));
    if (!fitted) {
      skipped = true;
      continue;
    }
    drawn.push_back(clipped);
    if (plan.bounds.width == 0 || plan.bounds.height == 0 || !intersect(clipped, plan.bounds))
      continue;
    const float left = static_cast<float>(std::int64_t{clipped.x} - plan.bounds.x);
    const float top = static_cast<float>(std::int64_t{clipped.y} - plan.bounds.y);
    const OverlayRectF local{left, top, left + static_cast<float>(clipped.width),
                             top + static_cast<float>(clipped.height)};
    RegionTranslationTextTone tone = block.appearance.text_tone;
    bool patched = false;
    if (auto entry = patches.find({element.session_id, block.id});
        entry != patches.end() && entry->second.patch) {
      const RegionTranslationBackgroundPatch& patch = *entry->second.patch;
      if (patch.width < (1U << 30)) {
        canvas.draw_bitmap(patch.bgra, patch.width, patch.height, local);
        tone = patch.text_tone;
        patched = true;
      } else {
        runtime_logging::log_semantic_event_for_target(
            SemanticLogKind::degraded, region_translation_native_log_target,
            fmt::format("event=region_translation.background_patch_degraded sessionId={} "
                        "revision={} stage=background-draw degradedBlockCount=1",
                        element.session_id, element.revision));
      }
    }
    if (!patched) {
      const auto& rgb = block.appearance.background;
      canvas.fill_rounded_rect(
          local, 5 * s,
          {static_cast<float>(rgb[0]) / 255.0F, static_cast<float>(rgb[1]) / 255.0F,
           static_cast<float>(rgb[2]) / 255.0F, 1.0F});
    }
    const platform::TextRaster& raster = *fitted;
    const auto x = static_cast<std::int32_t>(
        std::lround(local.left + 1 + (inner_width - static_cast<float>(raster.width)) / 2));
    const auto y = static_cast<std::int32_t>(
        std::lround(local.top + 1 + (inner_height - static_cast<float>(raster.height)) / 2));
    const OverlayClip clip{
        static_cast<std::int32_t>(local.left), static_cast<std::int32_t>(local.top),
        static_cast<std::int32_t>(local.right), static_cast<std::int32_t>(local.bottom)};
    canvas.draw_coverage(
        raster.coverage, raster.width, raster.height, x, y, clip,
        tone == RegionTranslationTextTone::dark ? dark_text_colour : light_text_colour);
  }
  bool overlapping = false;
  for (std::size_t i = 0; i < drawn.size() && !overlapping; ++i) {
    for (std::size_t j = i + 1; j < drawn.size(); ++j) {
      if (rects_overlap(drawn[i], drawn[j])) {
        overlapping = true;
        break;
      }
    }
  }
  return ElementOutcome{skipped || overlapping};
}

void draw_region_border(OverlayCanvas& canvas, const RegionTranslationOverlayWindowPlan& plan,
                        const PhysicalRect& region, float s) {
  const auto span = intersect(region, plan.bounds);
  if (!span) return;
  const float x = static_cast<float>(span->left - plan.bounds.x);
  const float y = static_cast<float>(span->top - plan.bounds.y);
  const float w = static_cast<float>(span->right - span->left);
  const float h = static_cast<float>(span->bottom - span->top);
  if (w > 2 * s && h > 2 * s) {
    canvas.stroke_rounded_rect({x + s, y + s, x + w - s, y + h - s}, 5 * s, 2 * s,
                               region_border_colour);
  }
}

}  // namespace

core::Result<RegionTranslationOverlayRenderSurface, RegionTranslationError>
create_region_translation_overlay_render_surface(std::uint32_t width, std::uint32_t height) {
  if (width >= native_range)
    return std::unexpected(render_error("overlay width exceeds the native range"));
  if (height >= native_range)
    return std::unexpected(render_error("overlay height exceeds the native range"));
  RegionTranslationOverlayRenderSurface surface;
  surface.width = static_cast<std::int32_t>(width);
  surface.height = static_cast<std::int32_t>(height);
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (bytes > std::numeric_limits<std::size_t>::max() / 2)
    return std::unexpected(render_error("CreateDIBSection returned no overlay frame buffer"));
  surface.pixels.assign(static_cast<std::size_t>(bytes), 0);
  log_surface("created", width, height);
  return surface;
}

void drop_region_translation_overlay_render_surface(
    RegionTranslationOverlayRenderSurface& surface) {
  log_surface("dropped", surface.width, surface.height);
  surface.pixels = {};
}

RegionTranslationError region_translation_overlay_call_error(std::string_view operation,
                                                             platform::HResult code) {
  return RegionTranslationError{
      RegionTranslationErrorKind::overlay_failed, "overlay-render",
      fmt::format("{} failed: {}", operation, platform::hresult_error_text(code)), code};
}

core::Result<std::vector<std::string>, RegionTranslationError> draw_region_translation_overlay(
    RegionTranslationOverlayRenderSurface& surface, const RegionTranslationOverlayWindowPlan& plan,
    OverlayLayer layer, const RegionTranslationPatchCache& patches) {
  if (surface.width < 0 || static_cast<std::uint32_t>(surface.width) != plan.bounds.width ||
      surface.height < 0 || static_cast<std::uint32_t>(surface.height) != plan.bounds.height) {
    return std::unexpected(
        render_error("overlay render surface dimensions no longer match the monitor"));
  }
  OverlayCanvas canvas(surface.pixels.data(), surface.width, surface.height);
  canvas.clear();
  const float s = static_cast<float>(std::max<std::uint32_t>(plan.dpi, 96)) / 96.0F;
  const float minimum_font = std::max(std::round(9 * s), 9.0F);
  std::vector<std::string> crowded;
  for (const RegionTranslationOverlayElement& element : plan.elements) {
    if (layer == OverlayLayer::placeholders) {
      if (!element.placeholder) continue;
      const PhysicalRect& grip = *element.placeholder;
      if (!intersect(grip, plan.bounds)) {
        return std::unexpected(
            render_error("overlay element does not intersect its monitor bounds", "overlay-input"));
      }
      draw_placeholder(canvas, static_cast<float>(std::int64_t{grip.x} - plan.bounds.x),
                       static_cast<float>(std::int64_t{grip.y} - plan.bounds.y),
                       static_cast<float>(grip.width), static_cast<float>(grip.height), s);
      continue;
    }
    const ElementOutcome outcome =
        TRY(draw_blocks(canvas, plan, element, patches, s, minimum_font));
    draw_region_border(canvas, plan, element.region, s);
    if (outcome.crowded) crowded.push_back(element.session_id);
  }
  return crowded;
}

core::Result<std::vector<std::string>, RegionTranslationError> render_region_translation_overlay(
    RegionTranslationOverlayRenderSurface& surface, platform::Hwnd window,
    const RegionTranslationOverlayWindowPlan& plan, OverlayLayer layer,
    const RegionTranslationPatchCache& patches) {
  auto crowded = TRY(draw_region_translation_overlay(surface, plan, layer, patches));
  platform::LayeredBitmap bitmap;
  bitmap.position = {plan.bounds.x, plan.bounds.y};
  bitmap.size = {surface.width, surface.height};
  bitmap.bgra = surface.pixels;
  bitmap.constant_alpha = 255;
  bitmap.flags = platform::ulw::alpha;
  if (auto pushed = platform::update_layered_window(window, bitmap); !pushed) {
    const std::uint32_t code = pushed.error().code;
    return std::unexpected(region_translation_overlay_call_error(
        "UpdateLayeredWindow", code == 0 ? 0 : platform::hresult_from_win32(code)));
  }
  return crowded;
}

}  // namespace velquist_lib::region_translation
