// The OCR-at-cursor road on the stand-in desktop: an image viewer whose text
// is only pixels on a monitor at 150 %, read by the real engine through the
// worker; bad points, failing captures, cancelled and superseded jobs and a
// passed deadline get their answers.
#include "src/ocr_cursor/cursor_ocr_capture.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "src/core/clock.h"
#include "src/ocr_cursor/cursor_ocr_worker.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "tests/support/capture_mask_app.h"
#include "tests/support/ocr_recognizer_ready.h"

namespace velquist_lib::ocr_cursor {
namespace {

using platform::Rect;

constexpr std::uint32_t e_accessdenied = 0x80070005u;

struct Desk {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  std::vector<platform::standin::DrawnWord> words;
  platform::ProcessId viewer = 0;
  std::shared_ptr<shell::App> app = test_support::windowless_capture_app();

  // The viewer's thread holds the desktop, which holds the clock.
  ~Desk() { (void)platform::standin::foreign_apps(scope.desktop()).stop(viewer); }

  Desk() {
    platform::standin::MonitorSpec monitor;
    monitor.device_name = "\\\\.\\DISPLAY1";
    monitor.rect = Rect{0, 0, 1920, 1080};
    monitor.work_area = Rect{0, 0, 1920, 1040};
    monitor.dpi = 144;
    monitor.primary = true;
    scope->set_monitors({monitor});
    const platform::standin::ForeignAppSpec spec = platform::standin::image_viewer_spec(
        Rect{300, 450, 1100, 600},
        {"The quick brown fox", platform::standin::DrawnFont::sans, 30, {24, 30}, 0xFF000000u});
    auto& apps = platform::standin::foreign_apps(scope.desktop());
    const platform::standin::StartedApp started = apps.start(spec).value();
    viewer = started.process_id;
    words = apps.drawn_words(started.windows.front()).value();
    test_support::load_ocr_recognizer();
  }

  platform::Point centre_of(std::size_t word) const {
    const Rect r = words.at(word).rect;
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

CursorOcrCaptureRequest at(platform::Point point) {
  CursorOcrCaptureRequest request;
  request.x = point.x;
  request.y = point.y;
  request.diagnostic_id = "op-0123456789abcdef01234567";
  return request;
}

TEST(CursorOcrCapture, TheWordUnderThePointerComesBackWithItsRowInLogicalUnits) {
  Desk desk;
  const CursorOcrResult result = run_native_cursor_ocr_capture(*desk.app, at(desk.centre_of(2)));
  ASSERT_TRUE(std::holds_alternative<CursorOcrSuccess>(result))
      << serialize_cursor_ocr_result(result);
  const CursorOcrHit& hit = std::get<CursorOcrSuccess>(result).hit;
  EXPECT_EQ(hit.source, CursorOcrHitSource::native_ocr);
  ASSERT_TRUE(hit.selections.word);
  EXPECT_EQ(hit.selections.word->recognized_text, "brown");
  ASSERT_TRUE(hit.selections.sentence);
  EXPECT_EQ(hit.selections.sentence->recognized_text, "The quick brown fox");
  const LogicalRect box = hit.selections.word->fragments.at(0).global_logical;
  const Rect drawn = desk.words[2].rect;
  EXPECT_NEAR(box.x, drawn.left / 1.5, 4);
  EXPECT_NEAR(box.y, drawn.top / 1.5, 4);
  EXPECT_NEAR(box.x + box.width, drawn.right / 1.5, 4);
  EXPECT_NEAR(box.y + box.height, drawn.bottom / 1.5, 4);
  EXPECT_EQ(hit.target.id.size(), 16u);
}

TEST(CursorOcrCapture, BadPointsAndFailingStepsGetTheirAnswers) {
  struct Case {
    const char* name;
    const char* fault;  // a call that fails with E_ACCESSDENIED, or none
    bool off_screen;
    std::string json;
  };
  const Case cases[] = {
      {"a point off every monitor", nullptr, true,
       R"j({"status":"failure","code":"desktop_context_unavailable","diagnostic":"desktop context could not be observed for cursor text capture"})j"},
      {"a capture that fails", "GraphicsCaptureSession::StartCapture", false,
       R"j({"status":"failure","code":"ocr_failed","diagnostic":"GraphicsCaptureSession::StartCapture failed: Access is denied. (0x80070005)","failureStage":"frame_capture","failureCode":"wgc_start_capture_failed","nativeErrorCode":"0x80070005"})j"},
      {"a recognition that fails", "OcrEngine.RecognizeAsync", false,
       R"j({"status":"failure","code":"ocr_failed","diagnostic":"Access is denied. (0x80070005)","failureStage":"ocr_engine","failureCode":"ocr_recognize_failed","nativeErrorCode":"0x80070005"})j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    if (c.fault != nullptr) desk.scope->faults().fail_next(c.fault, e_accessdenied);
    const platform::Point point = c.off_screen ? platform::Point{-5000, -5000} : desk.centre_of(2);
    EXPECT_EQ(serialize_cursor_ocr_result(run_native_cursor_ocr_capture(*desk.app, at(point))),
              c.json);
  }
}

TEST(CursorOcrCapture, ALanguageTheEngineLacksFallsBackToTheUsersLanguages) {
  Desk desk;
  CursorOcrCaptureRequest request = at(desk.centre_of(3));
  request.lang = "ja";
  const CursorOcrResult result = run_native_cursor_ocr_capture(*desk.app, request);
  ASSERT_TRUE(std::holds_alternative<CursorOcrSuccess>(result))
      << serialize_cursor_ocr_result(result);
  EXPECT_EQ(std::get<CursorOcrSuccess>(result).hit.selections.word->recognized_text, "fox");
}

TEST(CursorOcrCapture, ASecondRequestWhileOneRunsIsBusy) {
  Desk desk;
  desk.scope->faults().block("OcrEngine.RecognizeAsync");
  auto first = std::async(std::launch::async, [&] {
    return run_native_cursor_ocr_capture(*desk.app, at(desk.centre_of(2)));
  });
  while (!desk.scope->faults().blocked_waiting("OcrEngine.RecognizeAsync"))
    std::this_thread::yield();
  EXPECT_EQ(
      serialize_cursor_ocr_result(run_native_cursor_ocr_capture(*desk.app, at(desk.centre_of(2)))),
      R"j({"status":"busy"})j");
  desk.scope->faults().release("OcrEngine.RecognizeAsync");
  EXPECT_TRUE(std::holds_alternative<CursorOcrSuccess>(first.get()));
}

// The submitting side alone: a request whose wait ends leaves its job
// running; the next request cancels that job, which ends stale, and runs.
struct Submission {
  CursorOcrJobRequest request;
  DesktopPoint point;
};

Submission submission(shell::App& app, platform::Point cursor, std::chrono::milliseconds budget) {
  auto desktop = ocr_geometry::resolve_desktop_point_at(cursor.x, cursor.y).value();
  Submission s;
  s.request.application_handle = &app;
  s.request.target = observe_cursor_target(cursor);
  s.request.diagnostic_id = "op-0123456789abcdef01234567";
  s.request.anchor = desktop.point;
  s.request.plan = ocr_geometry::plan_cursor_capture_region(desktop.point, desktop.topology,
                                                            WritingLayout::horizontal)
                       .value();
  s.request.cursor = cursor;
  s.request.deadline = std::chrono::steady_clock::now() + budget;
  s.point = desktop.point;
  return s;
}

TEST(CursorOcrSubmission, ATimedOutJobIsSupersededByTheNextRequest) {
  Desk desk;
  desk.scope->faults().block("OcrEngine.RecognizeAsync");
  Submission late = submission(*desk.app, desk.centre_of(2), std::chrono::milliseconds(200));
  const CursorTextOutcome timed_out = await_cursor_ocr_request_deadline(
      late.request, late.point, ocr_geometry::TextGranularity::word, {});
  ASSERT_TRUE(std::holds_alternative<OutcomeFailed>(timed_out));
  EXPECT_EQ(std::get<OutcomeFailed>(timed_out).code, CursorOcrFailureCode::ocr_timed_out);
  // The timed-out job still holds the recognition; the next request cancels
  // it (the recognition ends as cancelled) and then runs its own. The block is
  // let go once that own recognition has begun: watching for the first one to
  // stop waiting could miss the moment when the second already waits.
  const std::uint64_t first_calls = desk.scope->faults().calls("OcrEngine.RecognizeAsync");
  auto release_after_cancel = std::async(std::launch::async, [&] {
    while (desk.scope->faults().calls("OcrEngine.RecognizeAsync") == first_calls)
      std::this_thread::yield();
    desk.scope->faults().release("OcrEngine.RecognizeAsync");
  });
  // The answer ends the wait; its bound only keeps a stuck job from holding the test.
  Submission next = submission(*desk.app, desk.centre_of(2), std::chrono::seconds(60));
  const CursorTextOutcome outcome = await_cursor_ocr_request_deadline(
      next.request, next.point, ocr_geometry::TextGranularity::word, {});
  release_after_cancel.get();
  ASSERT_TRUE(std::holds_alternative<OutcomeHit>(outcome));
  EXPECT_EQ(std::get<OutcomeHit>(outcome).hit.selections.word->recognized_text, "brown");
}

TEST(CursorOcrSubmission, ADeadlineAlreadyPassedIsATimeoutAndADifferentPointIsInvalidEvidence) {
  Desk desk;
  Submission passed = submission(*desk.app, desk.centre_of(2), std::chrono::milliseconds(0));
  EXPECT_EQ(std::get<OutcomeFailed>(
                await_cursor_ocr_request_deadline(passed.request, passed.point,
                                                  ocr_geometry::TextGranularity::word, {}))
                .code,
            CursorOcrFailureCode::ocr_timed_out);
  Submission moved = submission(*desk.app, desk.centre_of(2), std::chrono::seconds(5));
  DesktopPoint elsewhere = moved.point;
  elsewhere.global_logical.x += 1;
  EXPECT_EQ(std::get<OutcomeFailed>(
                await_cursor_ocr_request_deadline(moved.request, elsewhere,
                                                  ocr_geometry::TextGranularity::word, {}))
                .code,
            CursorOcrFailureCode::invalid_evidence);
}

}  // namespace
}  // namespace velquist_lib::ocr_cursor
