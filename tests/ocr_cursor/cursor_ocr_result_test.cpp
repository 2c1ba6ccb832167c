#include "src/ocr_cursor/cursor_ocr_result.h"

#include <gtest/gtest.h>

#include "src/ocr_cursor/cursor_region_frame.h"
#include "tests/ocr_cursor/suite_logger.h"

namespace velquist_lib::ocr_cursor {
namespace {

TEST(CursorOcrResult, EachFormIsWrittenWithStatusFirst) {
  struct Case {
    const char* name;
    CursorOcrResult result;
    const char* json;
  };
  const Case cases[] = {
      {"no text", CursorOcrNoText{}, R"j({"status":"no_text"})j"},
      {"no text in a language", CursorOcrNoText{"ja"},
       R"j({"status":"no_text","effectiveLanguage":"ja"})j"},
      {"unavailable",
       CursorOcrUnavailable{
           {CursorOcrRecovery::accessibility, CursorOcrRecovery::screen_recording}},
       R"j({"status":"unavailable","recoveries":["accessibility","screen_recording"]})j"},
      {"busy", CursorOcrBusy{}, R"j({"status":"busy"})j"},
      {"stale without detail", cursor_ocr_failure(CursorOcrFailureCode::stale_target, std::nullopt),
       R"j({"status":"failure","code":"stale_target","diagnostic":"cursor target changed before lookup completed"})j"},
      {"blank message keeps the detail's codes",
       cursor_ocr_failure(
           CursorOcrFailureCode::ocr_failed,
           NativeOcrJobFailure{"   ", "ocr_engine", "ocr_recognize_failed", "0x80070005"}),
       R"j({"status":"failure","code":"ocr_failed","diagnostic":"OCR provider failed without a specific cause","failureStage":"ocr_engine","failureCode":"ocr_recognize_failed","nativeErrorCode":"0x80070005"})j"},
  };
  for (const Case& c : cases) EXPECT_EQ(serialize_cursor_ocr_result(c.result), c.json) << c.name;
}

TEST(CursorOcrResult, AHitWritesItsSelectionsInOrder) {
  CursorOcrHit hit;
  hit.target.id = "00000000000000ff";
  hit.anchor = DesktopPoint{"windows-monitor-1", {10.5, 20}};
  CursorTextGeometry sentence;
  sentence.recognized_text = "a b";
  sentence.query_text = "a b";
  sentence.fragments.push_back(DesktopRect{"windows-monitor-1", LogicalRect{1, 2, 3, NAN}});
  hit.selections.sentence = sentence;
  EXPECT_EQ(
      serialize_cursor_ocr_result(CursorOcrSuccess{hit}),
      R"j({"status":"success","hit":{"source":"native_ocr","target":{"id":"00000000000000ff"},)j"
      R"j("anchor":{"displayId":"windows-monitor-1","globalLogical":{"x":10.5,"y":20.0}},"selections":)j"
      R"j({"sentence":{"recognizedText":"a b","queryText":"a b","geometry":{"writingLayout":"horizontal",)j"
      R"j("fragments":[{"displayId":"windows-monitor-1","globalLogical":{"x":1.0,"y":2.0,"width":3.0,)j"
      R"j("height":null}}],"highlightFragments":[]},"fidelity":{"boundary":"unicode_segmenter",)j"
      R"j("geometry":"range_envelope"}}}}})j");
}

TEST(CursorOcrResult, TheCompletionLineNamesTheTextsLocaleStatus) {
  (void)testing::suite_logger();
  struct Case {
    const char* diagnostic_id;
    std::optional<std::string> locale;
    std::string_view absent_status;
    const char* expected;
  };
  const Case cases[] = {
      {"op-locale-valid", "en-US", "missing", " localeStatus=valid locale=en-US "},
      {"op-locale-missing", std::nullopt, "missing", " localeStatus=missing locale=none "},
      {"op-locale-mixed", std::nullopt, "mixed", " localeStatus=mixed locale=none "},
      {"op-locale-unsupported", std::nullopt, "unsupported",
       " localeStatus=unsupported locale=none "},
      {"op-locale-invalid", std::nullopt, "invalid", " localeStatus=invalid locale=none "},
  };
  for (const Case& c : cases) {
    CursorOcrHit hit;
    hit.source = CursorOcrHitSource::structured_accessibility;
    hit.text_diagnostics.locale = c.locale;
    hit.text_diagnostics.absent_locale_status = c.absent_status;
    hit.text_diagnostics.locale_source = "accessibility";
    log_cursor_ocr_completion(c.diagnostic_id, CursorOcrSuccess{hit},
                              std::chrono::steady_clock::now());
    std::string line;
    for (const auto& record : testing::suite_logger().records())
      if (record.message.find(std::string("diagnosticId=") + c.diagnostic_id + " ") !=
          std::string::npos)
        line = record.message;
    EXPECT_NE(line.find(std::string(" localeSource=accessibility") + c.expected), std::string::npos)
        << c.diagnostic_id << ": " << line;
  }
}

TEST(CursorRegionCrop, ThePlanBecomesACropInTheMonitorsPixels) {
  ocr_geometry::CaptureRegionPlan plan;
  plan.anchor.global_logical = {600, 150};
  plan.crop_global_logical = {100, 50, 1000, 200};
  plan.crop_display_local = {100, 50, 1000, 200};
  plan.source_scale = 1.5;
  auto crop = plan_physical_crop(plan, 2560, 1440).value();
  EXPECT_EQ(crop.first.x, 150u);
  EXPECT_EQ(crop.first.y, 75u);
  EXPECT_EQ(crop.first.width, 1500u);
  EXPECT_EQ(crop.first.height, 300u);
  EXPECT_EQ(crop.second.x, 750.0f);
  EXPECT_EQ(crop.second.y, 150.0f);

  struct Case {
    const char* name;
    double scale;
    double anchor_x;
    std::uint32_t monitor_width;
    const char* error;
  };
  const Case failures[] = {
      {"zero scale", 0, 600, 2560, "source scale must be positive"},
      {"no monitor", 1.5, 600, 0, "monitor dimensions must be positive"},
      {"cursor on the right edge", 1.5, 1100, 2560,
       "cursor falls outside the planned physical region"},
  };
  for (const Case& c : failures) {
    ocr_geometry::CaptureRegionPlan bad = plan;
    bad.source_scale = c.scale;
    bad.anchor.global_logical.x = c.anchor_x;
    auto refused = plan_physical_crop(bad, c.monitor_width, 1440);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.error) << c.name;
  }
  // Wider than the monitor: the monitor's width, from x = 0.
  ocr_geometry::CaptureRegionPlan wide = plan;
  wide.crop_display_local = {0, 50, 1000, 200};
  wide.crop_global_logical = {0, 50, 1000, 200};
  auto narrow = plan_physical_crop(wide, 1200, 1440).value();
  EXPECT_EQ(narrow.first.x, 0u);
  EXPECT_EQ(narrow.first.width, 1200u);
}

}  // namespace
}  // namespace velquist_lib::ocr_cursor
