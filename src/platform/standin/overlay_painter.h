#pragma once

#include <cstdint>
#include <span>

#include "src/platform/overlay_surface.h"

// The stand-in overlay surface's drawing on a premultiplied BGRA buffer, rows
// top first: antialiased rounded rectangles, outlines and dots, a stretched
// bitmap and a text coverage mask, each composed source-over. Coordinates
// are surface pixels (one unit a pixel, pixel centres at .5).
namespace platform::standin {

struct OverlayClip {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

class OverlayCanvas {
 public:
  OverlayCanvas(std::uint8_t* bgra, std::int32_t width, std::int32_t height);

  void clear();
  void fill_rounded_rect(OverlayRect rect, float radius, OverlayColour colour);
  void stroke_rounded_rect(OverlayRect rect, float radius, float stroke, OverlayColour colour);
  void fill_circle(float cx, float cy, float radius, OverlayColour colour);
  // An opaque BGRA bitmap stretched into `rect` with linear interpolation.
  void draw_bitmap(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                   OverlayRect rect);
  // One coverage byte a pixel, its top-left corner at (x, y), kept inside `clip`.
  void draw_coverage(std::span<const std::uint8_t> coverage, std::int32_t width,
                     std::int32_t height, std::int32_t x, std::int32_t y, OverlayClip clip,
                     OverlayColour colour);

 private:
  void blend(std::int32_t x, std::int32_t y, float coverage, OverlayColour colour);

  std::uint8_t* bgra_;
  std::int32_t width_;
  std::int32_t height_;
};

}  // namespace platform::standin
