#pragma once

#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/image_codec/rgba_image.h"
#include "src/native_screenshot_overlay/overlay_records.h"

// The selection cut out of the frozen monitors: one image of the selection's
// size, each monitor's part copied pixel for pixel at its place, the rest
// black, and a segment per monitor that gave pixels.
namespace velquist_lib::native_screenshot_overlay {

struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  auto operator<=>(const PixelRect&) const = default;
};

struct ScreenshotCropSegment {
  std::string display_id;  // "windows-monitor-" and the monitor's index
  PixelRect source_image_pixel_rect;
  PixelRect output_pixel_rect;
  double scale_factor = 1.0;
  bool operator==(const ScreenshotCropSegment&) const = default;
};
core::Json to_json(const ScreenshotCropSegment& segment);

struct CompositeCrop {
  image_codec::RgbaImage image;
  std::vector<ScreenshotCropSegment> segments;
};

// Fails with "INVALID_REGION" when no monitor gives a pixel; monitors whose
// window falls outside their image or the output are skipped with a line.
core::Result<CompositeCrop> crop_native_composite(const PhysicalRect& selection,
                                                  const std::vector<CapturedMonitor>& monitors,
                                                  const std::vector<SharedRgbaImage>& images);

// A 24-bit BMP (BITMAPINFOHEADER, rows bottom-up padded to four bytes) of
// the image's colours; the alpha channel is dropped.
std::vector<std::uint8_t> encode_rgb_bmp(const image_codec::RgbaImage& image);

}  // namespace velquist_lib::native_screenshot_overlay
