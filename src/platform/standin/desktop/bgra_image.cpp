#include "src/platform/standin/desktop/bgra_image.h"

#include <algorithm>
#include <cstring>

namespace platform::standin {

namespace {

void store(std::uint8_t* at, std::uint32_t argb) {
  at[0] = static_cast<std::uint8_t>(argb);
  at[1] = static_cast<std::uint8_t>(argb >> 8);
  at[2] = static_cast<std::uint8_t>(argb >> 16);
  at[3] = static_cast<std::uint8_t>(argb >> 24);
}

// The rows and columns of `source` placed at (x, y) that fall inside `target`.
struct Overlap {
  int source_x = 0, source_y = 0, target_x = 0, target_y = 0, width = 0, height = 0;
};

Overlap overlap(const BgraImage& target, const BgraImage& source, int x, int y) {
  Overlap o;
  o.target_x = std::max(x, 0);
  o.target_y = std::max(y, 0);
  o.source_x = o.target_x - x;
  o.source_y = o.target_y - y;
  o.width = std::min(target.width - o.target_x, source.width - o.source_x);
  o.height = std::min(target.height - o.target_y, source.height - o.source_y);
  if (o.width < 0) o.width = 0;
  if (o.height < 0) o.height = 0;
  return o;
}

}  // namespace

BgraImage::BgraImage(int width_px, int height_px, std::uint32_t fill_bgra)
    : width(std::max(width_px, 0)), height(std::max(height_px, 0)) {
  pixels.resize(static_cast<std::size_t>(width) * height * 4);
  fill_rect(*this, Rect{0, 0, width, height}, fill_bgra);
}

std::uint32_t BgraImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const std::uint8_t* at = row(y) + static_cast<std::size_t>(x) * 4;
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void BgraImage::set_pixel(int x, int y, std::uint32_t argb) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  store(row(y) + static_cast<std::size_t>(x) * 4, argb);
}

void fill_rect(BgraImage& image, Rect area, std::uint32_t argb) {
  Rect clipped = intersect_rects(area, Rect{0, 0, image.width, image.height});
  if (clipped.empty()) return;
  // The first row pixel by pixel, the others copied from it.
  std::uint8_t* first = image.row(clipped.top) + static_cast<std::size_t>(clipped.left) * 4;
  const std::size_t bytes = static_cast<std::size_t>(clipped.width()) * 4;
  for (std::size_t at = 0; at < bytes; at += 4) store(first + at, argb);
  for (int y = clipped.top + 1; y < clipped.bottom; ++y)
    std::memcpy(image.row(y) + static_cast<std::size_t>(clipped.left) * 4, first, bytes);
}

void copy_image(BgraImage& target, const BgraImage& source, int x, int y) {
  Overlap o = overlap(target, source, x, y);
  for (int r = 0; r < o.height; ++r) {
    std::memcpy(target.row(o.target_y + r) + static_cast<std::size_t>(o.target_x) * 4,
                source.row(o.source_y + r) + static_cast<std::size_t>(o.source_x) * 4,
                static_cast<std::size_t>(o.width) * 4);
  }
}

void blend_premultiplied(BgraImage& target, const BgraImage& source, int x, int y) {
  Overlap o = overlap(target, source, x, y);
  for (int r = 0; r < o.height; ++r) {
    std::uint8_t* to = target.row(o.target_y + r) + static_cast<std::size_t>(o.target_x) * 4;
    const std::uint8_t* from =
        source.row(o.source_y + r) + static_cast<std::size_t>(o.source_x) * 4;
    for (int c = 0; c < o.width; ++c, to += 4, from += 4) {
      const unsigned keep = 255u - from[3];
      for (int k = 0; k < 4; ++k) {
        to[k] = static_cast<std::uint8_t>(std::min(255u, from[k] + (to[k] * keep + 127u) / 255u));
      }
    }
  }
}

BgraImage crop_image(const BgraImage& source, Rect area) {
  BgraImage out(area.width(), area.height(), 0xFF000000u);
  copy_image(out, source, -area.left, -area.top);
  return out;
}

}  // namespace platform::standin
