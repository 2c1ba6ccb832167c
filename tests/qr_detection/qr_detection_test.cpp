// QR codes found in image files: directly, only after enlargement, none at
// all, and in the order a person reads them.
#include "src/qr_detection/qr_detection.h"

#include <gtest/gtest.h>

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "src/ocr_temp_files/ocr_temp_files.h"
#include "tests/support/test_files.h"

namespace velquist_lib::qr_detection {
namespace {

namespace fs = std::filesystem;

struct Placed {
  std::string text;
  int x = 0;
  int y = 0;
  int size = 0;  // pixels on a side
};

// A white picture with each code drawn at its place.
image_codec::RgbaImage picture(std::uint32_t width, std::uint32_t height,
                               const std::vector<Placed>& codes) {
  image_codec::RgbaImage image{width, height,
                               std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255)};
  for (const Placed& code : codes) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(0);
    // Text beyond ASCII goes in as UTF-8, which the writer otherwise refuses.
    if (std::ranges::any_of(code.text,
                            [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      writer.setEncoding(ZXing::CharacterSet::UTF8);
    const ZXing::BitMatrix matrix = writer.encode(code.text, code.size, code.size);
    for (int y = 0; y < matrix.height(); ++y)
      for (int x = 0; x < matrix.width(); ++x) {
        if (!matrix.get(x, y)) continue;
        auto* p = &image.pixels[(std::size_t(code.y + y) * width + code.x + x) * 4];
        p[0] = p[1] = p[2] = 0;
      }
  }
  return image;
}

class QrDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = own_folder_.root();
    fs::create_directories(folder_ / "tmp");
  }

  fs::path file_of(const image_codec::RgbaImage& image) {
    auto written = commands::ocr_shared::write_ocr_temp_bmp(image, "case", folder_);
    EXPECT_TRUE(written) << written.error();
    return written.value_or(fs::path());
  }
  std::size_t temp_files() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_ / "tmp"), {}));
  }

  // A fresh folder per case: a name made from the case alone is the same for
  // a second run of the program beside this one.
  test_support::TempFolder own_folder_{"vq-qr-"};
  fs::path folder_;
};

TEST_F(QrDetection, CodesComeTopToBottomThenLeftToRight) {
  const auto found = detect_qr_code(
      file_of(picture(700, 500,
                      {{"right", 380, 40, 200}, {"left", 40, 40, 200}, {"below", 40, 280, 200}})),
      folder_ / "tmp");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 3U);
  EXPECT_EQ((*found)[0].content, "left");
  EXPECT_EQ((*found)[1].content, "right");
  EXPECT_EQ((*found)[2].content, "below");
  // The box lies on the drawn code (the encoder centres whole modules in its square).
  const auto& box = (*found)[0].bbox;
  EXPECT_GE(box.x, 40);
  EXPECT_GE(box.y, 40);
  EXPECT_LE(box.x + static_cast<std::int32_t>(box.width), 240);
  EXPECT_GE(box.width, 180U);
  EXPECT_EQ(temp_files(), 0U);
}

// The Linux build links zxing-cpp 1.4, the Windows build 2.3: both must read
// the same codes as the same text.
TEST_F(QrDetection, BothBuildsReadTheSameCodesAsTheSameText) {
  struct Case {
    std::string text;
    bool inverted;
    std::vector<std::string> read;
  };
  const std::vector<Case> cases = {
      {"plain ASCII 123", false, {"plain ASCII 123"}},
      {"Gr\u00fc\u00dfe \u4e16\u754c", false, {"Gr\u00fc\u00dfe \u4e16\u754c"}},
      // Light modules on dark: 1.4 has no inverted pass, so 2.3's is off.
      {"inverted", true, {}},
  };
  for (const Case& c : cases) {
    image_codec::RgbaImage image = picture(260, 260, {{c.text, 30, 30, 200}});
    if (c.inverted)
      for (std::size_t i = 0; i < image.pixels.size(); ++i)
        if (i % 4 != 3) image.pixels[i] = static_cast<std::uint8_t>(255 - image.pixels[i]);
    const auto found = detect_qr_code(file_of(image), folder_ / "tmp");
    ASSERT_TRUE(found) << found.error();
    std::vector<std::string> read;
    for (const auto& code : *found) read.push_back(code.content);
    EXPECT_EQ(read, c.read) << c.text;
  }
}

TEST_F(QrDetection, APictureWithoutCodesGivesNothingAndWritesNoFile) {
  const auto found = detect_qr_code(file_of(picture(300, 200, {})), folder_ / "tmp");
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->empty());
  EXPECT_EQ(temp_files(), 0U);
}

TEST_F(QrDetection, AFileThatIsNoImageFailsTheCall) {
  const fs::path path = folder_ / "not-an-image.bmp";
  std::ofstream(path, std::ios::binary) << "hello";
  const auto found = detect_qr_code(path, folder_ / "tmp");
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().starts_with("detect " + path.string() + ": couldn't read "));
}

TEST_F(QrDetection, FinderPatternsAreCountedAsGrids) {
  EXPECT_EQ(count_finder_grids(picture(300, 300, {{"a", 20, 20, 200}})), 1U);
  EXPECT_EQ(count_finder_grids(picture(300, 300, {})), 0U);
}

TEST(QrDetectionJson, ADetectionIsWrittenInItsKeyOrder) {
  EXPECT_EQ(to_json(QrCodeDetection{"hi", {1, 2, 3, 4}}).dump(),
            R"({"content":"hi","bbox":{"x":1,"y":2,"width":3,"height":4}})");
}

}  // namespace
}  // namespace velquist_lib::qr_detection
