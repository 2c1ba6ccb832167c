#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/image_codec/rgba_image.h"

// The QR codes in one image file, cheap first: one decode at the file's own
// size; only when that finds nothing, a quick search for finder patterns;
// only when that finds a code's grid, a decode of the picture enlarged
// twice. Blocking; any thread.
namespace velquist_lib::qr_detection {

struct QrCodeBoundingBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  auto operator<=>(const QrCodeBoundingBox&) const = default;
};

struct QrCodeDetection {
  std::string content;
  QrCodeBoundingBox bbox;
  bool operator==(const QrCodeDetection&) const = default;
};
// {content, bbox {x, y, width, height}}.
core::Json to_json(const QrCodeDetection& detection);

// The detections top to bottom, then left to right; "detect {path}: ..." when
// the file cannot be read or decoded.
core::Result<std::vector<QrCodeDetection>, std::string> detect_qr_code(
    const std::filesystem::path& path, const std::filesystem::path& temp_folder);

// How many code grids (three finder patterns each) the picture seems to hold.
std::size_t count_finder_grids(const image_codec::RgbaImage& image);

}  // namespace velquist_lib::qr_detection
