#include "src/platform/standin/overlay_painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::standin {

namespace {

// Signed distance from (px, py) to a rounded rectangle: negative inside.
float rounded_rect_distance(float px, float py, OverlayRect rect, float radius) {
  const float cx = (rect.left + rect.right) / 2;
  const float cy = (rect.top + rect.bottom) / 2;
  const float hx = (rect.right - rect.left) / 2;
  const float hy = (rect.bottom - rect.top) / 2;
  const float r = std::clamp(radius, 0.0F, std::min(hx, hy));
  const float qx = std::abs(px - cx) - (hx - r);
  const float qy = std::abs(py - cy) - (hy - r);
  const float outside = std::hypot(std::max(qx, 0.0F), std::max(qy, 0.0F));
  return outside + std::min(std::max(qx, qy), 0.0F) - r;
}

float clamp01(float value) {
  return std::clamp(value, 0.0F, 1.0F);
}

}  // namespace

OverlayCanvas::OverlayCanvas(std::uint8_t* bgra, std::int32_t width, std::int32_t height)
    : bgra_(bgra), width_(width), height_(height) {}

void OverlayCanvas::clear() {
  std::memset(bgra_, 0, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
}

void OverlayCanvas::blend(std::int32_t x, std::int32_t y, float coverage, OverlayColour colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const float alpha = clamp01(coverage) * clamp01(colour.a);
  if (alpha <= 0) return;
  std::uint8_t* at = bgra_ + (static_cast<std::size_t>(y) * width_ + x) * 4;
  const float keep = 1 - alpha;
  const float source[4] = {colour.b * alpha, colour.g * alpha, colour.r * alpha, alpha};
  for (int k = 0; k < 4; ++k) {
    const float value = source[k] * 255.0F + at[k] * keep;
    at[k] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
  }
}

void OverlayCanvas::fill_rounded_rect(OverlayRect rect, float radius, OverlayColour colour) {
  if (!(rect.right > rect.left) || !(rect.bottom > rect.top)) return;
  const auto x0 = static_cast<std::int32_t>(std::floor(rect.left));
  const auto x1 = static_cast<std::int32_t>(std::ceil(rect.right));
  const auto y0 = static_cast<std::int32_t>(std::floor(rect.top));
  const auto y1 = static_cast<std::int32_t>(std::ceil(rect.bottom));
  for (std::int32_t y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
    for (std::int32_t x = std::max(x0, 0); x < std::min(x1, width_); ++x) {
      const float d = rounded_rect_distance(static_cast<float>(x) + 0.5F,
                                            static_cast<float>(y) + 0.5F, rect, radius);
      blend(x, y, 0.5F - d, colour);
    }
  }
}

void OverlayCanvas::stroke_rounded_rect(OverlayRect rect, float radius, float stroke,
                                        OverlayColour colour) {
  if (!(rect.right >= rect.left) || !(rect.bottom >= rect.top) || !(stroke > 0)) return;
  const float half = stroke / 2;
  const auto x0 = static_cast<std::int32_t>(std::floor(rect.left - half - 1));
  const auto x1 = static_cast<std::int32_t>(std::ceil(rect.right + half + 1));
  const auto y0 = static_cast<std::int32_t>(std::floor(rect.top - half - 1));
  const auto y1 = static_cast<std::int32_t>(std::ceil(rect.bottom + half + 1));
  const float inner_reach = half + 1;
  for (std::int32_t y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
    const float py = static_cast<float>(y) + 0.5F;
    const bool edge_row =
        py < rect.top + radius + inner_reach || py > rect.bottom - radius - inner_reach;
    for (std::int32_t x = std::max(x0, 0); x < std::min(x1, width_); ++x) {
      const float px = static_cast<float>(x) + 0.5F;
      // Inside the band's inner edge nothing is drawn; skip the middle fast.
      if (!edge_row && px > rect.left + inner_reach && px < rect.right - inner_reach) {
        x = std::max(x, static_cast<std::int32_t>(rect.right - inner_reach) - 1);
        continue;
      }
      const float d = std::abs(rounded_rect_distance(px, py, rect, radius));
      blend(x, y, half + 0.5F - d, colour);
    }
  }
}

void OverlayCanvas::fill_circle(float cx, float cy, float radius, OverlayColour colour) {
  const auto x0 = static_cast<std::int32_t>(std::floor(cx - radius - 1));
  const auto x1 = static_cast<std::int32_t>(std::ceil(cx + radius + 1));
  const auto y0 = static_cast<std::int32_t>(std::floor(cy - radius - 1));
  const auto y1 = static_cast<std::int32_t>(std::ceil(cy + radius + 1));
  for (std::int32_t y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
    for (std::int32_t x = std::max(x0, 0); x < std::min(x1, width_); ++x) {
      const float d =
          std::hypot(static_cast<float>(x) + 0.5F - cx, static_cast<float>(y) + 0.5F - cy) - radius;
      blend(x, y, 0.5F - d, colour);
    }
  }
}

void OverlayCanvas::draw_bitmap(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                std::uint32_t height, OverlayRect rect) {
  if (width == 0 || height == 0 || bgra.size() < static_cast<std::size_t>(width) * height * 4)
    return;
  const float dest_width = rect.right - rect.left;
  const float dest_height = rect.bottom - rect.top;
  if (!(dest_width > 0) || !(dest_height > 0)) return;
  const auto x0 = std::max(static_cast<std::int32_t>(std::floor(rect.left)), 0);
  const auto x1 = std::min(static_cast<std::int32_t>(std::ceil(rect.right)), width_);
  const auto y0 = std::max(static_cast<std::int32_t>(std::floor(rect.top)), 0);
  const auto y1 = std::min(static_cast<std::int32_t>(std::ceil(rect.bottom)), height_);
  const float sx = static_cast<float>(width) / dest_width;
  const float sy = static_cast<float>(height) / dest_height;
  for (std::int32_t y = y0; y < y1; ++y) {
    const float v = std::clamp((static_cast<float>(y) + 0.5F - rect.top) * sy - 0.5F, 0.0F,
                               static_cast<float>(height - 1));
    const auto v0 = static_cast<std::uint32_t>(v);
    const std::uint32_t v1 = std::min(v0 + 1, height - 1);
    const float fv = v - static_cast<float>(v0);
    for (std::int32_t x = x0; x < x1; ++x) {
      const float u = std::clamp((static_cast<float>(x) + 0.5F - rect.left) * sx - 0.5F, 0.0F,
                                 static_cast<float>(width - 1));
      const auto u0 = static_cast<std::uint32_t>(u);
      const std::uint32_t u1 = std::min(u0 + 1, width - 1);
      const float fu = u - static_cast<float>(u0);
      std::uint8_t* at = bgra_ + (static_cast<std::size_t>(y) * width_ + x) * 4;
      for (int k = 0; k < 3; ++k) {
        auto sample = [&](std::uint32_t column, std::uint32_t row) {
          return static_cast<float>(bgra[(static_cast<std::size_t>(row) * width + column) * 4 + k]);
        };
        const float top = sample(u0, v0) * (1 - fu) + sample(u1, v0) * fu;
        const float bottom = sample(u0, v1) * (1 - fu) + sample(u1, v1) * fu;
        at[k] = static_cast<std::uint8_t>(
            std::clamp(std::lround(top * (1 - fv) + bottom * fv), 0L, 255L));
      }
      at[3] = 255;
    }
  }
}

void OverlayCanvas::draw_coverage(std::span<const std::uint8_t> coverage, std::int32_t width,
                                  std::int32_t height, std::int32_t x, std::int32_t y,
                                  OverlayClip clip, OverlayColour colour) {
  const std::int32_t left = std::max({x, clip.left, 0});
  const std::int32_t right = std::min({x + width, clip.right, width_});
  const std::int32_t top = std::max({y, clip.top, 0});
  const std::int32_t bottom = std::min({y + height, clip.bottom, height_});
  for (std::int32_t row = top; row < bottom; ++row) {
    for (std::int32_t column = left; column < right; ++column) {
      const std::uint8_t value = coverage[static_cast<std::size_t>(row - y) * width +
                                          static_cast<std::size_t>(column - x)];
      if (value != 0) blend(column, row, static_cast<float>(value) / 255.0F, colour);
    }
  }
}

}  // namespace platform::standin
