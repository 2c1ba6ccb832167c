// The structured (UI Automation) road of the word under the cursor on the
// stand-in desktop at 150 %: an editor's own text under the pointer, its
// word and sentence where the editor draws them, the image viewer that
// offers no text, a provider that blocks past the 100 ms budget, and the
// request checks.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/core/clock.h"
#include "src/ocr_cursor/cursor_ocr_capture.h"
#include "src/ocr_cursor/cursor_text_uia_worker.h"
#include "src/ocr_cursor/uia_range_span_geometry.h"
#include "src/ocr_geometry/cursor_desktop_context.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/runtime_logging/logger.h"
#include "tests/ocr_cursor/suite_logger.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/support/capture_mask_app.h"
#include "tests/support/eventually.h"
#include "tests/support/ocr_recognizer_ready.h"

namespace velquist_lib::ocr_cursor {
namespace {

using platform::Rect;
using Granularity = ocr_geometry::TextGranularity;

// Offsets used below count UTF-16 units here, and the text is ASCII, so one unit is one character:
// "brown" covers 10 to 14, the first sentence ends with the full stop at 25, and the second starts
// at 27 with "Over".
constexpr std::string_view editor_text = "The quick brown fox jumps. Over the lazy dog.";

struct Desk {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  std::vector<platform::ProcessId> apps;
  platform::Rect editor_client{};
  std::shared_ptr<shell::App> app = test_support::windowless_capture_app();

  // Members are destroyed only after this body, so the desktop is still there while its programs
  // are stopped. Faults are cleared first, so that none set by a case is still in force when the
  // programs are told to stop.
  ~Desk() {
    scope->faults().clear_all();
    for (platform::ProcessId pid : apps)
      (void)platform::standin::foreign_apps(scope.desktop()).stop(pid);
  }

  Desk() {
    platform::standin::MonitorSpec monitor;
    monitor.device_name = "\\\\.\\DISPLAY1";
    monitor.rect = Rect{0, 0, 1920, 1080};
    monitor.work_area = Rect{0, 0, 1920, 1040};
    // 144 dpi over the base of 96 gives the scale of 1.5 by which the cases divide physical pixels
    // to get logical units.
    monitor.dpi = 144;
    monitor.primary = true;
    scope->set_monitors({monitor});
  }

  // Starts the editor in the upper part of the screen, rows 100 to 400, clear of the viewer, which
  // begins at row 500. A point in one window therefore can't land in the other.
  void open_editor() {
    platform::standin::ForeignAppSpec spec;
    spec.process.image_path = "C:\\Apps\\Notes.exe";
    platform::standin::ForeignWindowSpec window;
    window.title = "Notes";
    window.rect = Rect{100, 100, 1000, 400};
    window.text = std::string(editor_text);
    spec.windows.push_back(window);
    auto started = platform::standin::foreign_apps(scope.desktop()).start(spec).value();
    apps.push_back(started.process_id);
    // Asked of the desktop rather than worked out from the window's rectangle, because text cells
    // are placed from the client area. `at_offset` gives wrong points until this is set, so the
    // editor must be opened first.
    editor_client = scope->window_info(started.windows.front())->client_rect;
  }

  // Starts a window whose sentence exists only as drawn pixels. Its middle row is 575, which is
  // why the cases reach it through the point (400, 575).
  void open_viewer() {
    const platform::standin::ForeignAppSpec spec = platform::standin::image_viewer_spec(
        Rect{100, 500, 1000, 650},
        {"The quick brown fox", platform::standin::DrawnFont::sans, 30, {24, 30}, 0xFF000000u});
    auto started = platform::standin::foreign_apps(scope.desktop()).start(spec).value();
    apps.push_back(started.process_id);
  }

  // The middle of the cell of the editor's UTF-16 unit `offset` (one line,
  // 12 x 24 physical cells from (8, 8) of the client area).
  platform::Point at_offset(std::size_t offset) const {
    // Aims at the middle of the cell, 6 across and 12 down, so a pixel of rounding can't tip the
    // point into a neighbour. Offset 12 gives left + 8 + 144 + 6 = left + 158, and top + 20.
    return {editor_client.left + 8 + static_cast<int>(offset) * 12 + 6, editor_client.top + 8 + 12};
  }
};

// The worker keeps its automation object, made against the desktop of its
// first attempt, for the life of the process (as on Windows): the cases share
// one desktop.
runtime_logging::testing::CapturingLogger& logger() {
  return velquist_lib::ocr_cursor::testing::suite_logger();
}

// All cases run against one `Desk`, made before the first and deleted after the last. State a case
// leaves on the desktop is seen by the next, so cases must not move or close the windows.
class StructuredText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)logger();
    shared = new Desk;
    shared->open_editor();
    shared->open_viewer();
    test_support::load_ocr_recognizer();
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }
  // Runs even when an ASSERT leaves a case early, so a provider blocked in one case doesn't stay
  // blocked for the next.
  void TearDown() override { shared->scope->faults().clear_all(); }
  static Desk* shared;
};
Desk* StructuredText::shared = nullptr;

// Builds a request from a physical screen point: the resolved anchor and the topology it was
// resolved against travel together, beside the untouched physical point. The diagnostic id is the
// one the time-out case looks for in the log.
StructuredTextRequest request_at(platform::Point point) {
  auto resolved = ocr_geometry::resolve_desktop_point_at(point.x, point.y).value();
  return StructuredTextRequest{resolved.point, resolved.topology, point, "op-structured"};
}

TEST_F(StructuredText, TheEditorsWordComesWhereTheEditorDrawsItInLogicalUnits) {
  Desk& desk = *shared;
  const platform::Point point = desk.at_offset(12);  // in "brown"
  const StructuredTextRequest request = request_at(point);
  const CursorTextOutcome outcome =
      run_native_cursor_text_steps(request, request.anchor, Granularity::word);
  ASSERT_TRUE(std::holds_alternative<OutcomeHit>(outcome));
  const CursorOcrHit& hit = std::get<OutcomeHit>(outcome).hit;
  EXPECT_EQ(hit.source, CursorOcrHitSource::structured_accessibility);
  ASSERT_TRUE(hit.selections.word);
  EXPECT_EQ(hit.selections.word->recognized_text, "brown");
  EXPECT_EQ(hit.selections.word->boundary, BoundaryFidelity::provider_range);
  EXPECT_EQ(hit.selections.word->geometry, GeometryFidelity::range_fragments);
  ASSERT_EQ(hit.selections.word->fragments.size(), 1u);
  const LogicalRect box = hit.selections.word->fragments[0].global_logical;
  // "brown" starts at unit 10, so its left edge is 10 cells of 12 pixels past the text origin,
  // then divided by 1.5. The width is 60 / 1.5 = 40 and the height 24 / 1.5 = 16.
  EXPECT_DOUBLE_EQ(box.x, (desk.editor_client.left + 8 + 10 * 12) / 1.5);
  EXPECT_DOUBLE_EQ(box.width, 5 * 12 / 1.5);
  EXPECT_DOUBLE_EQ(box.height, 24 / 1.5);
  // A word request brings the sentence along as well; a sentence request, in the next case, leaves
  // the word empty.
  ASSERT_TRUE(hit.selections.sentence);
  EXPECT_EQ(hit.selections.sentence->recognized_text, "The quick brown fox jumps.");
  // The anchor is the unit under the pointer, not the start of the word, which would be 10.
  EXPECT_EQ(hit.text_diagnostics.anchor_utf16, 12u);
  EXPECT_EQ(hit.text_diagnostics.sentence_boundary_count, 2u);
  EXPECT_EQ(hit.target.id.size(), 16u);
}

TEST_F(StructuredText, ASentenceRequestTakesTheSentenceAroundThePoint) {
  Desk& desk = *shared;
  const StructuredTextRequest request = request_at(desk.at_offset(32));  // in "the"
  const CursorTextOutcome outcome =
      run_native_cursor_text_steps(request, request.anchor, Granularity::sentence);
  ASSERT_TRUE(std::holds_alternative<OutcomeHit>(outcome));
  const CursorOcrHit& hit = std::get<OutcomeHit>(outcome).hit;
  EXPECT_FALSE(hit.selections.word);
  ASSERT_TRUE(hit.selections.sentence);
  EXPECT_EQ(hit.selections.sentence->recognized_text, "Over the lazy dog.");
}

TEST_F(StructuredText, AWindowWithoutTextAndABadRequestDoNotHit) {
  Desk& desk = *shared;
  // A window without text yields its own outcome, adapter unavailable, and not a failure, so
  // callers can tell "nothing to read here" from a request that went wrong.
  const StructuredTextRequest viewer = request_at({400, 575});
  EXPECT_TRUE(std::holds_alternative<OutcomeAdapterUnavailable>(
      run_native_cursor_text_steps(viewer, viewer.anchor, Granularity::word)));

  const StructuredTextRequest editor = request_at(desk.at_offset(12));
  DesktopPoint moved = editor.anchor;
  // The smallest step a double can take upwards: the anchor passed in must equal the request's
  // exactly, with no tolerance.
  moved.global_logical.y = std::nextafter(moved.global_logical.y, 1e9);
  const auto refused = run_native_cursor_text_steps(editor, moved, Granularity::word);
  ASSERT_TRUE(std::holds_alternative<OutcomeFailed>(refused));
  EXPECT_EQ(std::get<OutcomeFailed>(refused).code, CursorOcrFailureCode::invalid_evidence);
  StructuredTextRequest blank = editor;
  // The same blank id goes in through the request and the separate anchor, so the two agree and
  // the refusal can't come from the mismatch tested above.
  blank.anchor.display_id = "   ";
  const auto blank_outcome = run_native_cursor_text_steps(blank, blank.anchor, Granularity::word);
  ASSERT_TRUE(std::holds_alternative<OutcomeFailed>(blank_outcome));
  EXPECT_EQ(std::get<OutcomeFailed>(blank_outcome).code, CursorOcrFailureCode::invalid_evidence);
}

// `std::get` throws when the outcome is of another kind, so callers first assert that it holds
// `OutcomeFailed`.
CursorOcrFailureCode failure_of(const CursorTextOutcome& outcome) {
  return std::get<OutcomeFailed>(outcome).code;
}

// Goes through three states in order: the first request runs out of time, the second is refused
// while the worker is still held, and later ones hit again once the provider is let go. The order
// can't be changed, as each state rests on the one before.
TEST_F(StructuredText, AProviderThatBlocksCostsOneTimeOutAndThenServiceResumes) {
  Desk& desk = *shared;
  const StructuredTextRequest request = request_at(desk.at_offset(12));
  desk.scope->faults().block("UIA.RangeFromPoint");
  const auto started = std::chrono::steady_clock::now();
  const CursorTextOutcome first =
      run_native_cursor_text_steps(request, request.anchor, Granularity::word);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(std::holds_alternative<OutcomeFailed>(first));
  EXPECT_EQ(failure_of(first), CursorOcrFailureCode::structured_timed_out);
  // The time-out line names the stage the attempt had reached (range_from_point
  // unless a loaded machine kept it from getting there within the budget).
  const auto records = logger().records();
  // Matches pieces of the line and not the whole, since the stage and the duration differ from run
  // to run.
  const bool logged = std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.target == "velquist_lib::cursor_text_hit::platform::windows" &&
           r.message.find(
               "[ocr.cursor-structured.attempt] diagnosticId=op-structured "
               "outcome=timeout stage=") != std::string::npos &&
           r.message.find(" durationMs=") != std::string::npos;
  });
  EXPECT_TRUE(logged);
  // The budget is 100 ms; the provider stays blocked until released below, so
  // a wait for it would never end: the cap only catches that, on any machine.
  EXPECT_LT(waited, std::chrono::seconds(30));
  // While the abandoned attempt still runs, requests fail at once.
  const CursorTextOutcome second =
      run_native_cursor_text_steps(request, request.anchor, Granularity::word);
  ASSERT_TRUE(std::holds_alternative<OutcomeFailed>(second));
  // A different code from the first request's: `structured_failed` shows that this one was turned
  // away, where a second wait would have ended in `structured_timed_out`.
  EXPECT_EQ(failure_of(second), CursorOcrFailureCode::structured_failed);

  desk.scope->faults().release("UIA.RangeFromPoint");
  desk.scope->faults().clear("UIA.RangeFromPoint");
  // The worker ends the abandoned attempt; its outcome goes to no one, and
  // the next request is served as usual.
  CursorTextOutcome later = second;
  (void)test_support::eventually([&] {
    // A hit is noticed on the round after the one that fetched it, because the check comes before
    // the request. The result of the polling is dropped, as the assertion on `later` decides, even
    // if the hit came in the last round.
    if (std::holds_alternative<OutcomeHit>(later)) return true;
    later = run_native_cursor_text_steps(request, request.anchor, Granularity::word);
    return false;
  });
  ASSERT_TRUE(std::holds_alternative<OutcomeHit>(later));
  EXPECT_EQ(std::get<OutcomeHit>(later).hit.selections.word->recognized_text, "brown");
}

TEST_F(StructuredText, TheCaptureTakesTheStructuredRoadOverAnEditorAndOcrOverPixels) {
  Desk& desk = *shared;
  struct Case {
    platform::Point point;
    CursorOcrHitSource source;
    std::string word;
  };
  // The point (0, 0) is only a filler: the loop replaces it with a point over the viewer's drawn
  // text.
  const Case cases[] = {{desk.at_offset(12), CursorOcrHitSource::structured_accessibility, "brown"},
                        {{0, 0}, CursorOcrHitSource::native_ocr, "brown"}};
  for (const Case& c : cases) {
    CursorOcrCaptureRequest request;
    platform::Point point = c.point;
    if (c.source == CursorOcrHitSource::native_ocr) {
      auto words = platform::standin::foreign_apps(desk.scope.desktop())
                       .drawn_words(platform::window_from_point({400, 575}))
                       .value();
      // The viewer draws "The quick brown fox", so index 2 is "brown", and the middle of its
      // rectangle is the pointer position.
      point = {(words[2].rect.left + words[2].rect.right) / 2,
               (words[2].rect.top + words[2].rect.bottom) / 2};
    }
    request.x = point.x;
    request.y = point.y;
    // On for both cases, so the OCR result over the viewer comes from the capture's own choice of
    // road and not from the lookup being switched off.
    request.windows_uia_lookup_enabled = true;
    request.diagnostic_id = "op-0123456789abcdef01234567";
    const CursorOcrResult result = run_native_cursor_ocr_capture(*desk.app, request);
    ASSERT_TRUE(std::holds_alternative<CursorOcrSuccess>(result))
        << serialize_cursor_ocr_result(result);
    const CursorOcrHit& hit = std::get<CursorOcrSuccess>(result).hit;
    EXPECT_EQ(hit.source, c.source);
    EXPECT_EQ(hit.selections.word->recognized_text, c.word);
    // The editor's text carries no culture: the completion line says so.
    if (c.source == CursorOcrHitSource::structured_accessibility) {
      EXPECT_FALSE(hit.text_diagnostics.locale);
      EXPECT_EQ(hit.text_diagnostics.absent_locale_status, "unsupported");
    }
  }
}

TEST(RangeSpanGeometry, RectanglesArePointTestedWithinOnePixelAndProjectedPerDisplay) {
  const std::vector<PhysicalRect> one{{100, 100, 50, 20}};
  struct PointCase {
    platform::Point point;
    RectanglesAtPoint expected;
  };
  // The rectangle covers x 100 to 150 and y 100 to 120. One pixel of slack takes in 99 on the left
  // and the corner (151, 121), while 98 is two pixels out.
  const PointCase points[] = {{{99, 110}, RectanglesAtPoint::inside},
                              {{151, 121}, RectanglesAtPoint::inside},
                              {{98, 110}, RectanglesAtPoint::outside}};
  for (const PointCase& c : points)
    EXPECT_EQ(classify_rectangles_at_point(one, c.point), c.expected) << c.point.x;
  EXPECT_EQ(classify_rectangles_at_point({}, {0, 0}), RectanglesAtPoint::invalid);
  EXPECT_EQ(classify_rectangles_at_point({{0, 0, 0, 5}}, {0, 0}), RectanglesAtPoint::invalid);
  // Each of these 257 rectangles is well formed and contains the point, so it is the count alone
  // that turns them away.
  EXPECT_EQ(classify_rectangles_at_point(std::vector<PhysicalRect>(257, {0, 0, 5, 5}), {0, 0}),
            RectanglesAtPoint::too_many);

  owner_window_state::DesktopTopology topology;
  // Display "b" is 1280 x 720 in logical units and 1920 x 1080 in physical pixels, which is the
  // 1.5 of its projection; "a" has the same size in both.
  topology.displays = {{"a", {0, 0, 1000, 800}, {}}, {"b", {1000, 0, 1280, 720}, {}}};
  topology.projections = {{"a", {0, 0, 1000, 800}, 0, 0, 1.0},
                          {"b", {1000, 0, 1920, 1080}, 0, 0, 1.5}};
  // Spans x 900 to 1150 and so crosses the border at 1000: 100 pixels fall on "a" and 150 on "b".
  // The result has one entry per input rectangle, holding one piece per display touched. On "b"
  // the piece is 150 / 1.5 = 100 wide and starts at y 30 / 1.5 = 20.
  auto across = project_physical_rectangles({{900, 30, 250, 30}}, topology);
  ASSERT_TRUE(across);
  ASSERT_EQ(across->at(0).size(), 2u);
  EXPECT_EQ(across->at(0)[1].display_id, "b");
  EXPECT_DOUBLE_EQ(across->at(0)[1].global_logical.x, 1000);
  EXPECT_DOUBLE_EQ(across->at(0)[1].global_logical.width, 150 / 1.5);
  EXPECT_DOUBLE_EQ(across->at(0)[1].global_logical.y, 20);
  // Reaches down to 820 on a display 800 high; the rectangle is refused outright, not clipped to
  // the part that shows.
  EXPECT_FALSE(project_physical_rectangles({{900, 790, 50, 30}}, topology));  // partly off
  // Leaves a projection for "b" without its display. The next rectangle lies wholly on "a" and is
  // still refused, so the displays and projections must match as a whole.
  topology.displays.pop_back();
  EXPECT_FALSE(project_physical_rectangles({{10, 10, 5, 5}}, topology));
}

}  // namespace
}  // namespace velquist_lib::ocr_cursor
