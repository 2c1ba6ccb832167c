#pragma once

#include <cstdint>
#include <vector>

// The overlay's drawing on a premultiplied BGRA surface, rows top first:
// antialiased rounded rectangles, outlines and dots, a stretched bitmap and
// a text coverage mask, each composed source-over. Coordinates are surface
// pixels (one unit a pixel, pixel centres at .5).
namespace velquist_lib::region_translation {

struct OverlayColour {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;  // straight alpha
};

struct OverlayRectF {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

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
  void fill_rounded_rect(OverlayRectF rect, float radius, OverlayColour colour);
  void stroke_rounded_rect(OverlayRectF rect, float radius, float stroke, OverlayColour colour);
  void fill_circle(float cx, float cy, float radius, OverlayColour colour);
  // An opaque BGRA bitmap stretched into `rect` with linear interpolation.
  void draw_bitmap(const std::vector<std::uint8_t>& bgra, std::uint32_t width, std::uint32_t height,
                   OverlayRectF rect);
  // One coverage byte a pixel, its top-left corner at (x, y), kept inside `clip`.
  void draw_coverage(const std::vector<std::uint8_t>& coverage, std::int32_t width,
                     std::int32_t height, std::int32_t x, std::int32_t y, OverlayClip clip,
                     OverlayColour colour);

 private:
  void blend(std::int32_t x, std::int32_t y, float coverage, OverlayColour colour);

  std::uint8_t* bgra_;
  std::int32_t width_;
  std::int32_t height_;
};

}  // namespace velquist_lib::region_translation
