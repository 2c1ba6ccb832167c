#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"
#include "src/platform/overlay_surface.h"
#include "src/region_translation/background_patch.h"
#include "src/region_translation/overlay_window_plans.h"
#include "src/region_translation/region_translation_error.h"

// Drawing one monitor's overlay into its surface and pushing it to a layered
// window: the content layer (every block's background patch or fill, its
// translation fitted to the source text's size, the region border) for the
// visual window, the placeholder layer (the grips) for the input window.
namespace velquist_lib::region_translation {

// A monitor-sized surface (DIB, memory device context, Direct2D render
// target, DirectWrite), reused by every drawing of a window pair while its
// monitor's bounds stay.
struct RegionTranslationOverlayRenderSurface {
  std::unique_ptr<platform::OverlaySurface> surface;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Logs "lifecycle=created"; widths and heights from 2^31 up are refused.
core::Result<RegionTranslationOverlayRenderSurface, RegionTranslationError>
create_region_translation_overlay_render_surface(std::uint32_t width, std::uint32_t height);
// Logs "lifecycle=dropped" and releases the surface; nothing for none.
void drop_region_translation_overlay_render_surface(RegionTranslationOverlayRenderSurface& surface);

// "{operation} failed: {system text}", stage overlay-render, the code as
// nativeErrorCode (0 when no error was recorded).
RegionTranslationError region_translation_overlay_call_error(std::string_view operation,
                                                             platform::HResult code);

enum class OverlayLayer : std::uint8_t { placeholders, content };

// The crowded sessions of the content layer (none for the placeholders).
core::Result<std::vector<std::string>, RegionTranslationError> render_region_translation_overlay(
    RegionTranslationOverlayRenderSurface& surface, platform::Hwnd window,
    const RegionTranslationOverlayWindowPlan& plan, OverlayLayer layer,
    const RegionTranslationPatchCache& patches);

// Only the drawing, without the push to a window.
core::Result<std::vector<std::string>, RegionTranslationError> draw_region_translation_overlay(
    RegionTranslationOverlayRenderSurface& surface, const RegionTranslationOverlayWindowPlan& plan,
    OverlayLayer layer, const RegionTranslationPatchCache& patches);

}  // namespace velquist_lib::region_translation
