#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace platform::standin {

// An image file as the stand-in's imaging decoder reads it: BMP (24 or
// 32 bits, BI_RGB or BI_BITFIELDS, either row order) or PNG, as top-down
// BGRA.
struct OcrImageFile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_alpha = false;
  std::vector<std::uint8_t> bgra;
};

core::Result<std::string> read_ocr_image_bytes(const std::filesystem::path& file);
core::Result<OcrImageFile> decode_ocr_image(std::string_view bytes);

}  // namespace platform::standin
