/*
 * Draws one layer of an overlay window plan, either the grips or the translated blocks with their
 * region borders, into an off-screen surface and pushes it to a layered window. A render checks
 * that the surface matches the plan's monitor, clears it, binds it, makes the shared brushes and
 * then draws element by element in coordinates relative to the monitor. Block text is shrunk until
 * its ink fits, and sessions where a block was left out or blocks overlap are returned as crowded.
 * The surface is created beforehand and reused between renders, and a failure while drawing keeps
 * the push from happening.
 */
#include "src/region_translation/overlay_rendering.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "src/platform/hresult_error_text.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::region_translation {

namespace {

using platform::OverlayBrush;
using platform::OverlayColour;
using platform::OverlayRect;
using platform::OverlaySurface;
using platform::OverlayTextLayout;
using runtime_logging::SemanticLogKind;

RegionTranslationError render_error(std::string diagnostic, std::string stage = "overlay-render") {
  return RegionTranslationError{RegionTranslationErrorKind::overlay_failed, std::move(stage),
                                std::move(diagnostic), std::nullopt};
}

// Four bytes are counted per pixel, so a 1920 by 1080 surface is logged with bufferByteLength
// 8294400.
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
// Adds origin and size in 64 bits because the right or bottom edge can lie beyond the 32-bit
// range. Rectangles that only touch do not intersect: x 0 with width 10 and x 10 give left 10 and
// right 10, hence none.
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

// A layout of the translation that fits, with its ink box.
struct FittedText {
  std::unique_ptr<OverlayTextLayout> layout;
  platform::OverlayInkBox ink;
};

RegionTranslationError fitting_failed(platform::HResult code) {
  return region_translation_overlay_call_error("fit source-ink text layout", code);
}

// The translation laid out at `size`, wrapped in W, and its ink box.
core::Result<FittedText, RegionTranslationError> lay_out(OverlaySurface& surface,
                                                         const std::string& text, float size,
                                                         float width) {
  platform::OverlayTextRequest request;
  request.text = text;
  request.size_px = size;
  request.weight = 600;
  request.wrap = true;
  request.centred = true;
  request.max_width_px = width;
  auto layout = surface.create_text_layout(request);
  if (!layout) return std::unexpected(fitting_failed(layout.error()));
  // The fit is judged by the ink, the box the glyphs really cover, so the empty line space above
  // and below them does not force a smaller size.
  auto ink = (*layout)->measure_ink_box();
  if (!ink) return std::unexpected(fitting_failed(ink.error()));
  return FittedText{std::move(*layout), *ink};
}

bool fits(const platform::OverlayInkBox& ink, float width, float height) {
  return ink.width <= width && ink.height <= height;
}

// The largest size from the source text's own down to the minimum whose
// layout fits, by bisection; none when nothing fits.
core::Result<std::optional<FittedText>, RegionTranslationError> fit_text(OverlaySurface& surface,
                                                                         const std::string& text,
                                                                         float source_size,
                                                                         float minimum, float width,
                                                                         float height) {
  // A source size below the minimum is raised to it, so no text is laid out smaller than the
  // minimum.
  const float size0 = std::max(minimum, source_size);
  auto first = TRY(lay_out(surface, text, size0, width));
  if (fits(first.ink, width, height)) return std::optional(std::move(first));
  float lo = minimum;
  float hi = size0;
  float candidate = minimum;
  std::optional<FittedText> best;
  // The first round tries the minimum itself, and later rounds halve the gap. With minimum 9 and a
  // failed 20, a fit at 9 leads to 14.5, a fit there to 17.25, and a miss there to 15.875. Twelve
  // halvings bring a range of up to about 400 px within 0.1 px; for a wider one the round limit
  // ends the search with the best size so far.
  for (int round = 0; round < 13; ++round) {
    auto laid = TRY(lay_out(surface, text, candidate, width));
    if (fits(laid.ink, width, height)) {
      // After a fit the next candidate lies above it, and after a miss it still lies above the
      // last fit, so each new fit is larger than the one it replaces.
      best = std::move(laid);
      if (hi - candidate < 0.1F) break;
      lo = candidate;
      candidate = (hi + candidate) / 2;
    } else {
      // When even the minimum does not fit, the search ends with an empty result, which is no
      // error: the caller skips the block.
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
  const std::optional<float> ink_height = platform::measure_text_ink_height(block.source_text);
  if (!ink_height) return fallback;
  // Scales in proportion, taking the measured ink height as that of a 64 px em: a block 30 px high
  // whose ink measures 48 gives 64 * 30 / 48 = 40 px. A measured height of zero yields infinity or
  // NaN, which the next line replaces with the block's height.
  const float size = 64.0F * static_cast<float>(block.rect.height) / *ink_height;
  return std::isfinite(size) && size > 0 ? size : fallback;
}

// The name serves the error text alone, to tell which brush could not be made.
core::Result<std::unique_ptr<OverlayBrush>, RegionTranslationError> brush(
    OverlaySurface& surface, const OverlayColour& colour, std::string_view name) {
  auto made = surface.create_brush(colour);
  if (!made) {
    return std::unexpected(region_translation_overlay_call_error(
        fmt::format("CreateSolidColorBrush {}", name), made.error()));
  }
  return std::move(*made);
}

// The five brushes of every render, made in this order.
struct FixedBrushes {
  std::unique_ptr<OverlayBrush> toolbar, text, toolbar_border, toolbar_shadow, region_border;
};

core::Result<FixedBrushes, RegionTranslationError> fixed_brushes(OverlaySurface& surface) {
  FixedBrushes out;
  out.toolbar = TRY(brush(surface, toolbar_colour, "toolbar"));
  out.text = TRY(brush(surface, text_colour, "text"));
  out.toolbar_border = TRY(brush(surface, toolbar_border_colour, "toolbar border"));
  out.toolbar_shadow = TRY(brush(surface, toolbar_shadow_colour, "toolbar shadow"));
  out.region_border = TRY(brush(surface, region_border_colour, "region border"));
  return out;
}

// Paints from back to front: the shadow 2 px lower, the body, the border, then two columns of
// three dots around the centre. All lengths scale with s; at s 1 the dots sit 3 px left and right
// of the centre and 5 px above, on and below it.
void draw_placeholder(OverlaySurface& surface, const FixedBrushes& brushes, float x, float y,
                      float w, float h, float s) {
  surface.fill_rounded_rect({x, y + 2 * s, x + w, y + h + 2 * s}, 7 * s, *brushes.toolbar_shadow);
  surface.fill_rounded_rect({x, y, x + w, y + h}, 7 * s, *brushes.toolbar);
  // The line is centred on its path, so the half-pixel inset keeps a 1 px border inside the body.
  surface.stroke_rounded_rect({x + 0.5F * s, y + 0.5F * s, x + w - 0.5F * s, y + h - 0.5F * s},
                              7 * s, std::max(s, 1.0F), *brushes.toolbar_border);
  const float cx = x + w / 2;
  const float cy = y + h / 2;
  for (const float dx : {-3 * s, 3 * s}) {
    for (const float dy : {-5 * s, 0.0F, 5 * s})
      surface.fill_circle(cx + dx, cy + dy, 1.25F * s, *brushes.text);
  }
}

struct ElementOutcome {
  bool crowded = false;
};

core::Result<ElementOutcome, RegionTranslationError> draw_blocks(
    OverlaySurface& surface, const RegionTranslationOverlayWindowPlan& plan,
    const RegionTranslationOverlayElement& element, const RegionTranslationPatchCache& patches,
    float s, float minimum_font) {
  bool skipped = false;
  std::vector<PhysicalRect> drawn;
  const PhysicalRect& region = element.region;
  for (const RegionTranslationOverlayBlock& block : element.blocks) {
    // Block rectangles are relative to their region; adding the region's origin gives desktop
    // coordinates, pinned to 32 bits instead of wrapping.
    const PhysicalRect absolute{saturate32(std::int64_t{region.x} + block.rect.x),
                                saturate32(std::int64_t{region.y} + block.rect.y), block.rect.width,
                                block.rect.height};
    // A block without area, or one wholly outside its region, is passed over without marking the
    // element as crowded.
    if (block.rect.width == 0 || block.rect.height == 0 || region.width == 0 || region.height == 0)
      continue;
    const auto clipped_span = intersect(absolute, region);
    if (!clipped_span) continue;
    const PhysicalRect clipped{
        static_cast<std::int32_t>(clipped_span->left), static_cast<std::int32_t>(clipped_span->top),
        static_cast<std::uint32_t>(clipped_span->right - clipped_span->left),
        static_cast<std::uint32_t>(clipped_span->bottom - clipped_span->top)};
    // Uses the height of the whole block, not the clipped one, so a block cut by the region's edge
    // still aims at the size of its source text.
    const float source_size = source_ink_size(block);
    // The text gets the rectangle less one pixel on each side, and at a width or height of 2
    // nothing would be left.
    if (clipped.width < 3 || clipped.height < 3) {
      skipped = true;
      continue;
    }
    const float inner_width = static_cast<float>(clipped.width) - 2;
    const float inner_height = static_cast<float>(clipped.height) - 2;
    auto fitted =
        TRY(fit_text(surface, block.text, source_size, minimum_font, inner_width, inner_height));
    // No background has been painted at this point, so a block whose text cannot fit leaves its
    // area untouched rather than covered and empty.
    if (!fitted) {
      skipped = true;
      continue;
    }
    // Recorded before the monitor check, so blocks that lie off this monitor still count in the
    // overlap test below.
    drawn.push_back(clipped);
    if (plan.bounds.width == 0 || plan.bounds.height == 0 || !intersect(clipped, plan.bounds))
      continue;
    // Subtracting the monitor's origin gives surface coordinates: on a monitor starting at x
    // -1920, a block at -1900 is drawn at 20.
    const float left = static_cast<float>(std::int64_t{clipped.x} - plan.bounds.x);
    const float top = static_cast<float>(std::int64_t{clipped.y} - plan.bounds.y);
    const OverlayRect local{left, top, left + static_cast<float>(clipped.width),
                            top + static_cast<float>(clipped.height)};
    const auto& rgb = block.appearance.background;
    auto background =
        TRY(brush(surface,
                  {static_cast<float>(rgb[0]) / 255.0F, static_cast<float>(rgb[1]) / 255.0F,
                   static_cast<float>(rgb[2]) / 255.0F, 1.0F},
                  "block background"));
    RegionTranslationTextTone tone = block.appearance.text_tone;
    bool patched = false;
    // An entry may exist without a patch; then, as with no entry, the flat background and the
    // block's own tone are used.
    if (auto entry = patches.find({element.session_id, block.id});
        entry != patches.end() && entry->second.patch) {
      const RegionTranslationBackgroundPatch& patch = *entry->second.patch;
      // The tone is taken from the patch once its bitmap is drawn, so the text colour matches the
      // background really shown. A failed draw is logged and falls back to the flat fill instead
      // of failing the render.
      if (surface.draw_bitmap(patch.bgra, patch.width, patch.height, local)) {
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
    if (!patched) surface.fill_rounded_rect(local, 5 * s, *background);
    auto text = TRY(brush(
        surface, tone == RegionTranslationTextTone::dark ? dark_text_colour : light_text_colour,
        "block text"));
    // The ink box centred in the rectangle inset by one pixel.
    const platform::OverlayInkBox& ink = fitted->ink;
    // The ink offset is subtracted because a layout's origin is not where its ink begins. With
    // left 20, inner width 98, ink width 60 and ink left 4, x is 20 + 1 + 19 - 4 = 36; the ink
    // then runs from 40 to 100, with 19 px free on both sides of 21..119.
    const float x = local.left + 1 + (inner_width - ink.width) / 2 - ink.left;
    const float y = local.top + 1 + (inner_height - ink.height) / 2 - ink.top;
    surface.draw_text_layout(x, y, *fitted->layout, *text, local);
  }
  // Overlap does not hold back any drawing; it only marks the element as crowded. Every pair is
  // compared until the first hit.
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

void draw_region_border(OverlaySurface& surface, const FixedBrushes& brushes,
                        const RegionTranslationOverlayWindowPlan& plan, const PhysicalRect& region,
                        float s) {
  // The region is cut to the monitor first, so the border closes along the monitor's edge when the
  // region reaches past it.
  const auto span = intersect(region, plan.bounds);
  if (!span) return;
  const float x = static_cast<float>(span->left - plan.bounds.x);
  const float y = static_cast<float>(span->top - plan.bounds.y);
  const float w = static_cast<float>(span->right - span->left);
  const float h = static_cast<float>(span->bottom - span->top);
  // The line is 2 * s wide and its path is inset by s, which puts its outer edge on the region's
  // edge. A side of 2 * s or less would leave no path, so no border is drawn.
  if (w > 2 * s && h > 2 * s) {
    surface.stroke_rounded_rect({x + s, y + s, x + w - s, y + h - s}, 5 * s, 2 * s,
                                *brushes.region_border);
  }
}

RegionTranslationError from_surface(const platform::OverlaySurfaceFailure& failure) {
  // For a failed call the text names the operation and goes into the usual "failed" wording;
  // otherwise it is already the whole diagnostic, and the code may be absent.
  if (failure.failed_call)
    return region_translation_overlay_call_error(failure.text, failure.code.value_or(0));
  RegionTranslationError made = render_error(failure.text);
  made.native_error_code = failure.code;
  return made;
}

// Ends a drawing that a failure left open; the overlay thread then drops
// the surface.
class DrawingSession {
 public:
  explicit DrawingSession(OverlaySurface& surface) : surface_(surface) { surface_.begin_draw(); }
  DrawingSession(const DrawingSession&) = delete;
  DrawingSession& operator=(const DrawingSession&) = delete;
  ~DrawingSession() {
    if (open_) (void)surface_.end_draw();
  }
  platform::HResultResult<void> end() {
    // Cleared before the call, so the destructor does not end the drawing again even when end_draw
    // reports an error.
    open_ = false;
    return surface_.end_draw();
  }

 private:
  OverlaySurface& surface_;
  bool open_ = true;
};

}  // namespace

core::Result<RegionTranslationOverlayRenderSurface, RegionTranslationError>
create_region_translation_overlay_render_surface(std::uint32_t width, std::uint32_t height) {
  auto made = platform::create_overlay_surface(width, height);
  if (!made) return std::unexpected(from_surface(made.error()));
  RegionTranslationOverlayRenderSurface surface;
  surface.surface = std::move(*made);
  // A size above 2147483647 turns negative here; drawing refuses a negative size.
  surface.width = static_cast<std::int32_t>(width);
  surface.height = static_cast<std::int32_t>(height);
  log_surface("created", width, height);
  return surface;
}

void drop_region_translation_overlay_render_surface(
    RegionTranslationOverlayRenderSurface& surface) {
  // Makes a repeated drop harmless and keeps it out of the log.
  if (!surface.surface) return;
  log_surface("dropped", surface.width, surface.height);
  surface.surface.reset();
}

RegionTranslationError region_translation_overlay_call_error(std::string_view operation,
                                                             platform::HResult code) {
  return RegionTranslationError{
      RegionTranslationErrorKind::overlay_failed, "overlay-render",
      fmt::format("{} failed: {}", operation, platform::hresult_error_text(code)), code};
}

core::Result<std::vector<std::string>, RegionTranslationError> draw_region_translation_overlay(
    RegionTranslationOverlayRenderSurface& held, const RegionTranslationOverlayWindowPlan& plan,
    OverlayLayer layer, const RegionTranslationPatchCache& patches) {
  // The surface is pushed at its own size, so one made for other monitor dimensions is refused
  // rather than stretched or cut.
  if (!held.surface || held.width < 0 ||
      static_cast<std::uint32_t>(held.width) != plan.bounds.width || held.height < 0 ||
      static_cast<std::uint32_t>(held.height) != plan.bounds.height) {
    return std::unexpected(
        render_error("overlay render surface dimensions no longer match the monitor"));
  }
  OverlaySurface& surface = *held.surface;
  // The surface is reused, so the pixels of the last render have to go first; what is not drawn
  // afterwards stays fully transparent.
  surface.zero_pixels();
  if (!surface.has_render_target())
    return std::unexpected(render_error("overlay render target is unavailable"));
  if (auto bound = surface.bind(); !bound)
    return std::unexpected(region_translation_overlay_call_error("BindDC", bound.error()));
  const FixedBrushes brushes = TRY(fixed_brushes(surface));
  // The scale is 1 at 96 dpi and 1.5 at 144; a lower value, zero included, counts as 96.
  const float s = static_cast<float>(std::max<std::uint32_t>(plan.dpi, 96)) / 96.0F;
  // Rounded to whole pixels: at 144 dpi 13.5 becomes 14, at 120 dpi 11.25 becomes 11.
  const float minimum_font = std::max(std::round(9 * s), 9.0F);
  std::vector<std::string> crowded;
  // Opened after binding and brushes, so their failures return with no drawing open. On a later
  // early return it is destroyed before the shared brushes, which are thus still alive when the
  // drawing ends.
  DrawingSession drawing(surface);
  for (const RegionTranslationOverlayElement& element : plan.elements) {
    if (layer == OverlayLayer::placeholders) {
      if (!element.placeholder) continue;
      const PhysicalRect& grip = *element.placeholder;
      // A grip off the monitor fails the whole render, unlike a block there, which is just not
      // drawn.
      if (!intersect(grip, plan.bounds)) {
        return std::unexpected(
            render_error("overlay element does not intersect its monitor bounds", "overlay-input"));
      }
      draw_placeholder(surface, brushes, static_cast<float>(std::int64_t{grip.x} - plan.bounds.x),
                       static_cast<float>(std::int64_t{grip.y} - plan.bounds.y),
                       static_cast<float>(grip.width), static_cast<float>(grip.height), s);
      continue;
    }
    const ElementOutcome outcome =
        TRY(draw_blocks(surface, plan, element, patches, s, minimum_font));
    // Drawn after the blocks, so the border stays visible where a block reaches the region's edge.
    draw_region_border(surface, brushes, plan, element.region, s);
    if (outcome.crowded) crowded.push_back(element.session_id);
  }
  // Direct2D reports errors of earlier drawing calls here, so the crowded list is returned only
  // after this succeeds.
  if (auto ended = drawing.end(); !ended)
    return std::unexpected(region_translation_overlay_call_error("EndDraw", ended.error()));
  return crowded;
}

core::Result<std::vector<std::string>, RegionTranslationError> render_region_translation_overlay(
    RegionTranslationOverlayRenderSurface& surface, platform::Hwnd window,
    const RegionTranslationOverlayWindowPlan& plan, OverlayLayer layer,
    const RegionTranslationPatchCache& patches) {
  // Returns on failure before the push, so the window keeps what it showed. Success also proves
  // that the surface pointer used next is not null.
  auto crowded = TRY(draw_region_translation_overlay(surface, plan, layer, patches));
  if (auto pushed = surface.surface->push_to_layered_window(window, {plan.bounds.x, plan.bounds.y});
      !pushed) {
    return std::unexpected(from_surface(pushed.error()));
  }
  return crowded;
}

}  // namespace velquist_lib::region_translation
