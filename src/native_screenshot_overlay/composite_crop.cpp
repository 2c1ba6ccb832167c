/*
 * Cuts a desktop selection out of per-monitor images and writes an image as BMP bytes. The crop
 * starts as a zeroed canvas, then each monitor's overlap with the selection is found in desktop
 * coordinates, shifted into source and output coordinates, and copied row by row. Each copied part
 * also leaves a segment, and the segments decide at the end whether the crop succeeded.
 */
#include "src/native_screenshot_overlay/composite_crop.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "src/native_screenshot_overlay/overlay_log.h"

namespace velquist_lib::native_screenshot_overlay {

namespace rl = runtime_logging;

namespace {

core::Json pixel_rect_json(const PixelRect& rect) {
  core::Json json = core::Json::object();
  json["x"] = rect.x;
  json["y"] = rect.y;
  json["width"] = rect.width;
  json["height"] = rect.height;
  return json;
}

bool fits_i32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

void put_u16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  // Low byte first, as BMP fields are stored, whatever the host's byte order.
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

core::Json to_json(const ScreenshotCropSegment& segment) {
  core::Json json = core::Json::object();
  json["displayId"] = segment.display_id;
  json["sourceImagePixelRect"] = pixel_rect_json(segment.source_image_pixel_rect);
  json["outputPixelRect"] = pixel_rect_json(segment.output_pixel_rect);
  json["scaleFactor"] = segment.scale_factor;
  return json;
}

core::Result<CompositeCrop> crop_native_composite(const PhysicalRect& selection,
                                                  const std::vector<CapturedMonitor>& monitors,
                                                  const std::vector<SharedRgbaImage>& images) {
  CompositeCrop out;
  out.image.width = selection.width;
  out.image.height = selection.height;
  // Areas that no monitor covers keep zero in all four channels, alpha included. The cast comes
  // first so that the product is not computed in 32 bits.
  out.image.pixels.assign(static_cast<std::size_t>(selection.width) * selection.height * 4, 0);
  const std::int64_t sx = selection.x, sy = selection.y, sw = selection.width,
                     sh = selection.height;
  for (std::size_t i = 0; i < monitors.size() && i < images.size(); ++i) {
    const CapturedMonitor& m = monitors[i];
    if (m.width == 0 || m.height == 0) continue;
    const std::int64_t mx = m.x, my = m.y, mw = m.width, mh = m.height;
    // Worked in 64 bits so that an edge past the 32-bit range cannot wrap. A selection at x -100,
    // 300 wide, over a monitor at x 0, 1920 wide, gives left 0, right 200 and w 200, read from
    // src_x 0 and written at dst_x 100.
    const std::int64_t left = std::max(sx, mx), top = std::max(sy, my);
    const std::int64_t right = std::min(mx + mw, sx + sw), bottom = std::min(my + mh, sy + sh);
    const std::int64_t w = right - left, h = bottom - top;
    constexpr std::int64_t limit = std::int64_t{1} << 32;
    if (!(w > 0 && w < limit && h > 0 && h < limit)) continue;
    const std::int64_t src_x = left - mx, src_y = top - my, dst_x = left - sx, dst_y = top - sy;
    if (!fits_i32(src_x) || !fits_i32(src_y) || !fits_i32(dst_x) || !fits_i32(dst_y)) continue;
    const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
    const auto usx = static_cast<std::uint32_t>(src_x), usy = static_cast<std::uint32_t>(src_y);
    const auto udx = static_cast<std::uint32_t>(dst_x), udy = static_cast<std::uint32_t>(dst_y);
    // usx + uw equals right - mx, which the min above holds to the monitor's width; the check
    // stands directly before the values are used as copy offsets.
    if (static_cast<std::uint32_t>(usx + uw) > m.width ||
        static_cast<std::uint32_t>(usy + uh) > m.height) {
      log_screenshot_line(rl::SemanticLogKind::degraded, image_crop_target,
                          "[ocr-crop] monitor {} src out of bounds: src=({},{},{}x{}) image={}x{}",
                          m.index, usx, usy, uw, uh, m.width, m.height);
      continue;
    }
    if (static_cast<std::uint32_t>(udy + uh) > selection.height ||
        static_cast<std::uint32_t>(udx + uw) > selection.width) {
      log_screenshot_line(rl::SemanticLogKind::degraded, image_crop_target,
                          "[ocr-crop] dst out of bounds: dst=({},{}) src_size={}x{} out={}x{}", udx,
                          udy, uw, uh, selection.width, selection.height);
      continue;
    }
    const image_codec::RgbaImage& source = *images[i];
    // An image that disagrees with its record fails the whole crop instead of being skipped: the
    // row offsets below use source.width as the stride and rely on the buffer holding every row.
    if (source.width != m.width || source.height != m.height ||
        source.pixels.size() < static_cast<std::size_t>(source.width) * source.height * 4)
      return core::fail(fmt::format("copy_from monitor {}: image is {}x{}, record {}x{}", m.index,
                                    source.width, source.height, m.width, m.height));
    for (std::uint32_t row = 0; row < uh; ++row) {
      const std::uint8_t* from =
          source.pixels.data() + (static_cast<std::size_t>(usy + row) * source.width + usx) * 4;
      std::uint8_t* to = out.image.pixels.data() +
                         (static_cast<std::size_t>(udy + row) * selection.width + udx) * 4;
      // Where monitors overlap, the later one in the list overwrites the earlier one's pixels.
      std::memcpy(to, from, static_cast<std::size_t>(uw) * 4);
    }
    out.segments.push_back(ScreenshotCropSegment{fmt::format("windows-monitor-{}", m.index),
                                                 PixelRect{usx, usy, uw, uh},
                                                 PixelRect{udx, udy, uw, uh}, m.scale_factor});
  }
  if (out.segments.empty()) return core::fail(std::string("INVALID_REGION"));
  return out;
}

std::vector<std::uint8_t> encode_rgb_bmp(const image_codec::RgbaImage& image) {
  constexpr std::size_t header_bytes = 14 + 40;
  // Rounds three bytes per pixel up to a multiple of four: width 5 gives 15, then 18, masked to
  // 16; width 4 stays at 12.
  const std::size_t stride = (static_cast<std::size_t>(image.width) * 3 + 3) & ~std::size_t{3};
  const std::size_t data_bytes = stride * image.height;
  std::vector<std::uint8_t> out(header_bytes + data_bytes, 0);
  out[0] = 'B';
  out[1] = 'M';
  put_u32(out, 2, static_cast<std::uint32_t>(out.size()));
  // Pixels start right after the two headers, at byte 54.
  put_u32(out, 10, header_bytes);
  put_u32(out, 14, 40);
  put_u32(out, 18, image.width);
  // A positive height marks the rows as bottom-up, which the row order below must match. Header
  // fields not written here stay zero, among them the compression field, where zero means plain
  // RGB.
  put_u32(out, 22, image.height);
  put_u16(out, 26, 1);
  put_u16(out, 28, 24);
  put_u32(out, 34, static_cast<std::uint32_t>(data_bytes));
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* from = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
    // The top image row lands in the last stored row; with height 3, y 0 goes to row 2. Padding
    // bytes keep their zero.
    std::uint8_t* to = out.data() + header_bytes + (image.height - 1 - y) * stride;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // BMP stores blue, green, red, so the first and third channels swap places.
      to[x * 3] = from[x * 4 + 2];
      to[x * 3 + 1] = from[x * 4 + 1];
      to[x * 3 + 2] = from[x * 4];
    }
  }
  return out;
}

}  // namespace velquist_lib::native_screenshot_overlay
