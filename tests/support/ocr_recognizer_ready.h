#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "src/platform/ocr_engine.h"
#include "tests/support/test_files.h"

// The stand-in's engine loads its recognizer data the first time it reads,
// which takes seconds on a loaded machine and far longer than a reading. A
// test that runs the product under the product's own OCR deadline loads it
// first, so that the deadline covers the reading alone.
namespace test_support {

// A 32-bit top-down BMP of RGBA pixels, as any writer of the format makes it.
inline void write_bmp(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out(54, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + width * height * 4);
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)));
  out[26] = 1;
  out[28] = 32;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out.insert(out.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// One reading of a blank picture by the engine of the user's languages, with
// no deadline: its recognizer stays loaded for the next reading.
inline void load_ocr_recognizer() {
  const TempFolder folder("velquist-ocr-ready-");
  const auto file = folder.root() / "blank.bmp";
  constexpr std::uint32_t side = 32;
  write_bmp(file, side, side, std::vector<std::uint8_t>(side * side * 4, 0xFF));
  auto decoded = platform::ocr_decode_image_file(file.string(), {});
  ASSERT_TRUE(decoded) << "the blank picture did not decode";
  auto engine = platform::ocr_engine_for_user_profile_languages();
  ASSERT_TRUE(engine) << platform::ocr_error_text(engine.error());
  auto read = (*engine)->recognize(*decoded->bitmap, {});
  ASSERT_TRUE(read) << platform::ocr_error_text(read.error());
}

}  // namespace test_support
