#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The QR code decoder: every QR code in an 8-bit luminance raster, binarised
// block by block, read in try-harder mode. zxing-cpp on both backends.
namespace platform {

struct QrPoint {
  float x = 0;
  float y = 0;
};

struct DecodedQrCode {
  std::string text;               // UTF-8
  std::vector<QrPoint> position;  // the symbol's corners, raster pixels
};

// One byte a pixel, row by row, width × height bytes. Nothing found is an
// empty list, not an error.
std::vector<DecodedQrCode> decode_qr_codes(std::span<const std::uint8_t> luminance,
                                           std::uint32_t width, std::uint32_t height);

}  // namespace platform
