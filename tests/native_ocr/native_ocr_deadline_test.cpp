// The page's OCR road has a deadline: a recognition still running when the
// clock passes it is stopped and answered, and one that ends in time is not
// touched by it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <variant>

#include "src/core/clock.h"
#include "src/native_ocr/native_ocr_recognition.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/png_encoder.h"
#include "tests/support/test_files.h"
#include "tests/support/test_images.h"

namespace velquist_lib::native_ocr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A BMP file of the test pattern: the stand-in's decoder reads it.
std::string bmp_file(std::int32_t width, std::int32_t height) {
  const auto dib = velquist_lib::testing::dib_bytes(
      {.header_size = 40, .width = width, .height = -height, .bit_count = 24},
      velquist_lib::testing::pattern_rgba(width, height));
  std::vector<std::uint8_t> out = {'B', 'M'};
  velquist_lib::testing::put_u32(out, static_cast<std::uint32_t>(14 + dib.size()));
  velquist_lib::testing::put_u32(out, 0);
  velquist_lib::testing::put_u32(out, 14 + 40);
  out.insert(out.end(), dib.begin(), dib.end());
  return std::string(out.begin(), out.end());
}

TEST(NativeOcrDeadline, ARecognitionStillRunningAtItsDeadlineIsStoppedAndAnswered) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  test_support::TempFolder folder("velquist-ocr-deadline-");
  const fs::path image = folder.path() / "page.bmp";
  test_support::write_bytes(image, bmp_file(120, 80));
  NativeOcrRequest request{.image_path = image.string(), .lang = "auto", .clock = &clock};

  // In time: the deadline never comes, the answer does.
  auto in_time = recognize_with_windows_ocr(request);
  EXPECT_TRUE(std::holds_alternative<NativeOcrResult>(in_time));

  // The engine never ends by itself; the clock passes the deadline.
  scope->faults().block("OcrEngine.RecognizeAsync");
  auto running =
      std::async(std::launch::async, [&] { return recognize_with_windows_ocr(request); });
  while (running.wait_for(10ms) != std::future_status::ready) clock.advance(native_ocr_time_limit);
  auto stopped = running.get();
  scope->faults().release("OcrEngine.RecognizeAsync");
  ASSERT_TRUE(std::holds_alternative<NativeOcrError>(stopped));
  EXPECT_EQ(serialize_native_ocr_error(std::get<NativeOcrError>(stopped)),
            core::Json({{"code", "recognize_failed"},
                        {"message", "OCR recognition did not finish within 60000 ms"}}));
}

// A PNG cut short after its header reads as a file the decoder cannot turn
// into a bitmap: file_read_failed, as for any undecodable image.
TEST(NativeOcrFiles, APngCutShortIsAFileReadFailure) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  test_support::TempFolder folder("velquist-ocr-truncated-");
  auto png = platform::standin::encode_png(platform::standin::BgraImage(200, 120, 0xFFFFFFFFu));
  ASSERT_TRUE(png);
  struct Case {
    const char* name;
    std::size_t keep;
  };
  const Case cases[] = {{"header and part of the pixels", png->size() / 2},
                        {"the signature and the header chunk", 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path image = folder.path() / "cut.png";
    test_support::write_bytes(image, std::string(png->begin(), png->begin() + c.keep));
    auto result =
        recognize_with_windows_ocr({.image_path = image.string(), .lang = "auto", .clock = &clock});
    ASSERT_TRUE(std::holds_alternative<NativeOcrError>(result));
    EXPECT_EQ(serialize_native_ocr_error(std::get<NativeOcrError>(result)),
              core::Json({{"code", "file_read_failed"}}));
  }
}

}  // namespace
}  // namespace velquist_lib::native_ocr
