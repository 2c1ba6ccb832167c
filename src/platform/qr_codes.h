#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "src/core/result.h"

// The QR code decoder: every QR code in an 8-bit luminance raster, binarised
// block by block, read in try-harder mode. The stand-in: zxing-cpp; Windows:
// not in this build (zxing-cpp is not built for mingw), so every call there
// answers `unavailable`.
namespace platform {

struct QrPoint {
  float x = 0;
  float y = 0;
};

struct DecodedQrCode {
  std::string text;               // UTF-8
  std::vector<QrPoint> position;  // the symbol's corners, raster pixels
};

struct QrDecoderUnavailable {};

// One byte a pixel, row by row, width × height bytes. Nothing found is an
// empty list, not an error.
core::Result<std::vector<DecodedQrCode>, QrDecoderUnavailable> decode_qr_codes(
    std::span<const std::uint8_t> luminance, std::uint32_t width, std::uint32_t height);

}  // namespace platform
