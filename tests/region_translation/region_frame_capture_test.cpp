// Frames of a region of the stand-in desktop: what is refused before any
// grab, what each failing GDI step gives, and what a captured frame carries.
#include "src/region_translation/region_frame_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "src/core/clock.h"
#include "src/managed_image/managed_image_decode_lease.h"
#include "src/managed_image/managed_image_leases.h"
#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/windowing.h"
#include "tests/support/test_files.h"

namespace velquist_lib::region_translation {
namespace {

namespace fs = std::filesystem;
using platform::Rect;
using Kind = RegionTranslationErrorKind;

// Keeps the store, the history and the last frames across captures, so a later capture is scored
// against, and may share its picture with, an earlier one. The order of the members matters: the
// desktop is built from the clock and the store lies inside the temporary folder, so both have to
// come first and go last.
struct Desk {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  test_support::TempFolder folder;
  commands::managed_image::ManagedImageStore store{folder.root() / "images"};
  RegionTranslationFrameHistory history;
  RegionTranslationLastFrames last_frames;
  platform::ProcessId viewer = 0;

  // Stops the viewer in the body, while the desktop it runs on still exists. A viewer of 0 means
  // that no text was ever shown.
  ~Desk() {
    if (viewer != 0) (void)platform::standin::foreign_apps(scope.desktop()).stop(viewer);
  }

  // A primary 1280 x 800 monitor and a 1024 x 768 one to its left.
  Desk() {
    platform::standin::MonitorSpec primary;
    primary.device_name = "\\\\.\\DISPLAY1";
    primary.rect = Rect{0, 0, 1280, 800};
    primary.work_area = Rect{0, 0, 1280, 760};
    primary.primary = true;
    platform::standin::MonitorSpec left;
    left.device_name = "\\\\.\\DISPLAY2";
    // The rectangle is given by its edges. With this monitor the virtual screen runs from x -1024
    // to 1280, so a region with a negative x can be valid.
    left.rect = Rect{-1024, 0, 0, 768};
    left.work_area = left.rect;
    scope->set_monitors({primary, left});
  }

  // The old viewer is stopped first, so the new text replaces the old one instead of covering it.
  // The window spans (100, 100) to (700, 300), exactly the region {100, 100, 600, 200} that the
  // tests capture.
  void show_text(const char* text) {
    auto& apps = platform::standin::foreign_apps(scope.desktop());
    if (viewer != 0) (void)apps.stop(viewer);
    viewer = apps.start(platform::standin::image_viewer_spec(
                            Rect{100, 100, 700, 300},
                            {text, platform::standin::DrawnFont::sans, 28, {20, 30}, 0xFF000000u}))
                 .value()
                 .process_id;
  }

  // The revision is fixed at 7, which the frame is expected to carry back. Leaving out the
  // accepted id sends no new accepted frame; it does not withdraw an earlier one.
  core::Result<RegionTranslationFrameCapture, RegionTranslationError> capture(
      PhysicalRect region, std::optional<std::string> accepted = std::nullopt,
      std::string session = "session-1") {
    return capture_region_translation_screen_frame(
        store, history, last_frames,
        RegionTranslationCaptureRequest{session, 7, region, std::move(accepted)});
  }
};

// Frames' temporary files go to a folder of this test's own, so other tests
// writing to the shared temporary folder at the same time are not counted.
struct OwnTemporaryFolder {
  test_support::TempFolder folder;
  std::optional<std::string> previous;
  OwnTemporaryFolder() {
    // The value is copied into a string because the pointer from getenv may no longer hold after
    // setenv. The variable belongs to the whole process, so this object has to exist before the
    // first capture whose files are counted.
    if (const char* value = std::getenv("TMPDIR")) previous = value;
    ::setenv("TMPDIR", folder.root().c_str(), 1);
  }
  // A variable that was not set before is removed again, not left empty. This runs before the
  // folder member is destroyed, so TMPDIR no longer names that folder when it goes.
  ~OwnTemporaryFolder() {
    if (previous) {
      ::setenv("TMPDIR", previous->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
};

// A folder that cannot be opened counts as holding no files, because the error goes into the
// ignored code instead of being thrown.
std::size_t region_temp_files() {
  std::size_t count = 0;
  std::error_code ignored;
  for (const auto& entry :
       fs::directory_iterator(commands::ocr_shared::ocr_temp_folder(), ignored)) {
    if (entry.path().filename().string().starts_with("ocr-region-translation-")) ++count;
  }
  return count;
}

TEST(RegionFrameCapture, RegionsOffTheVirtualScreenOrWithoutSizeAreRefusedBeforeAnyGrab) {
  Desk desk;
  struct Case {
    PhysicalRect region;
    const char* diagnostic;
  };
  const char* invalid = "region translation capture rectangle is invalid";
  const char* outside = "region translation capture rectangle is outside the virtual screen";
  // The virtual screen spans x -1024 to 1280 and y 0 to 800, so 1200 + 81 = 1281 and 790 + 11 =
  // 801 each miss by one. A width of 0x80000000 does not fit a signed 32-bit number and is invalid
  // before any edge is compared; the last case is refused as invalid too, although its left edge
  // is also far off the screen.
  const Case cases[] = {
      {{10, 10, 0, 20}, invalid},
      {{10, 10, 20, 0}, invalid},
      {{10, 10, 0x80000000u, 20}, invalid},
      {{1200, 700, 81, 100}, outside},  // one pixel past the right edge
      {{-1025, 0, 100, 100}, outside},  // one pixel past the left monitor
      {{-200, 790, 100, 11}, outside},  // past the bottom
      {{-2147483647, 0, 4000000000u, 10}, invalid},
  };
  for (const Case& c : cases) {
    // The fault is a tripwire: a capture that got as far as GetDC would fail with the no-frame
    // kind at stage "capture" instead of the expected validation error.
    desk.scope->faults().fail_next("GetDC", platform::error_code::access_denied, 1);
    auto captured = desk.capture(c.region);
    ASSERT_FALSE(captured) << c.region.x;
    EXPECT_EQ(captured.error(), (RegionTranslationError{Kind::invalid_region, "validate-region",
                                                        c.diagnostic, std::nullopt}))
        << c.region.x << "," << c.region.y;
    // The refused capture never used up the fault, so it has to be removed or it would hit the
    // valid captures after the loop.
    desk.scope->faults().clear("GetDC");
  }
  EXPECT_TRUE(desk.capture({1200, 700, 80, 100})) << "the same region one pixel smaller";
  EXPECT_TRUE(desk.capture({-1024, 0, 100, 100})) << "left of the primary monitor";
}

TEST(RegionFrameCapture, EachFailingGdiStepGivesItsKindTextAndCode) {
  Desk desk;
  struct Case {
    const char* call;
    bool null_object;
    Kind kind;
    // Only the beginning is compared, since for the steps that report a native code more text
    // follows the colon.
    std::string diagnostic_start;
    std::optional<std::int32_t> native;
  };
  const std::int32_t outofmemory = static_cast<std::int32_t>(0x80070008u);
  const std::int32_t accessdenied = static_cast<std::int32_t>(0x80070005u);
  // The first two steps give no native code although the injected call fails with one.
  // CreateDIBSection appears twice because a failed call and a call that returns a null object
  // lead to different kinds.
  const Case cases[] = {
      {"GetDC", false, Kind::no_frame, "GetDC returned an invalid screen device context",
       std::nullopt},
      {"CreateCompatibleDC", false, Kind::capture_failed,
       "CreateCompatibleDC returned an invalid device context", std::nullopt},
      {"CreateDIBSection", false, Kind::capture_failed, "CreateDIBSection failed: ", outofmemory},
      {"CreateDIBSection", true, Kind::no_frame, "CreateDIBSection returned no frame buffer",
       std::nullopt},
      {"BitBlt", false, Kind::capture_failed, "BitBlt failed: ", accessdenied},
  };
  for (const Case& c : cases) {
    if (c.null_object) {
      desk.scope->faults().null_next(c.call, 1);
    } else {
      // An empty native code never equals accessdenied, so the cases without a code get the
      // out-of-memory fault; which of the two they get does not show in their result.
      desk.scope->faults().fail_next(c.call,
                                     c.native == accessdenied
                                         ? platform::error_code::access_denied
                                         : platform::error_code::not_enough_memory,
                                     1);
    }
    auto captured = desk.capture({0, 0, 64, 32});
    ASSERT_FALSE(captured) << c.call;
    EXPECT_EQ(captured.error().kind, c.kind) << c.call;
    EXPECT_EQ(captured.error().stage, "capture") << c.call;
    EXPECT_TRUE(captured.error().diagnostic.starts_with(c.diagnostic_start))
        << captured.error().diagnostic;
    EXPECT_EQ(captured.error().native_error_code, c.native) << c.call;
  }
  // None of them reached the history.
  auto first = desk.capture({0, 0, 64, 32});
  ASSERT_TRUE(first);
  // A missing score means there was no earlier frame to compare with, although five captures of
  // this same region were tried in this session.
  EXPECT_FALSE(first->similarity_to_previous);
}

TEST(RegionFrameCapture, AFrameComesAsAManagedImageWithItsScoresAndGridAndNoFileLeft) {
  OwnTemporaryFolder temporary;
  Desk desk;
  desk.show_text("Hello there");
  // Taken after the temporary folder was switched and before the first capture, so the later
  // comparison covers just the files the capture itself makes.
  const std::size_t files_before = region_temp_files();
  const PhysicalRect region{100, 100, 600, 200};
  auto a = desk.capture(region);
  ASSERT_TRUE(a) << a.error().diagnostic;
  EXPECT_EQ(a->session_id, "session-1");
  EXPECT_EQ(a->revision, 7u);
  // The pattern is that of a random UUID: the third group starts with 4, the version, and the
  // fourth with 8, 9, a or b, the variant.
  EXPECT_TRUE(std::regex_match(
      a->frame_id,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(a->width, 600u);
  EXPECT_EQ(a->height, 200u);
  EXPECT_EQ(a->image.width, 600u);
  EXPECT_EQ(a->image.height, 200u);
  EXPECT_FALSE(a->similarity_to_previous);
  EXPECT_FALSE(a->similarity_to_accepted);
  EXPECT_EQ(a->appearance_grid.columns, 32u);
  EXPECT_EQ(a->appearance_grid.rows, 32u);
  EXPECT_EQ(region_temp_files(), files_before);

  auto b = desk.capture(region, a->frame_id);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->similarity_to_previous, 1.0);
  EXPECT_EQ(b->similarity_to_accepted, 1.0) << "a is promoted before b is scored";
  desk.show_text("Something else entirely");
  // No accepted id is passed this time, yet the score against the accepted frame is there: a stays
  // accepted until another frame takes its place.
  auto c = desk.capture(region);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->similarity_to_previous);
  EXPECT_LT(*c->similarity_to_previous, 0.9);
  ASSERT_TRUE(c->similarity_to_accepted);
  EXPECT_LT(*c->similarity_to_accepted, 0.9);
  EXPECT_NE(a->frame_id, b->frame_id);
  EXPECT_EQ(a->image.asset_id, b->image.asset_id) << "b is the same picture as a";
  // A shared picture still comes with a lease for each frame, so giving back one frame's lease
  // does not end the other's.
  EXPECT_NE(a->image.lease_id, b->image.lease_id);
  EXPECT_NE(c->image.asset_id, a->image.asset_id);

  const core::Json json = to_json(*c);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The keys are expected in this order, not alphabetically as in the error record at the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"sessionId", "revision", "frameId", "image", "width",
                                            "height", "similarityToPrevious",
                                            "similarityToAccepted", "appearanceGrid"}));
  // A missing score is written as null; the key itself stays in the record.
  EXPECT_TRUE(to_json(*a)["similarityToPrevious"].is_null());
}

// Counts by file name, so other files in the store's folder do not matter. A folder that is not
// there counts as 0.
std::size_t stored_images(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.path().filename().string().starts_with("image-")) ++count;
  }
  return count;
}

TEST(RegionFrameCapture, AnEqualFrameSharesTheLastImageUntilTheFrameChangesOrTheSessionResets) {
  OwnTemporaryFolder temporary;
  Desk desk;
  desk.show_text("Hello there");
  const PhysicalRect region{100, 100, 600, 200};
  namespace mi = commands::managed_image;
  auto a = desk.capture(region);
  ASSERT_TRUE(a);
  // The renderer gives each frame back once scored; the shared picture stays
  // readable under the next frame's lease.
  ASSERT_TRUE(mi::release_managed_image(desk.store, a->image));
  auto b = desk.capture(region);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->image.asset_id, a->image.asset_id);
  EXPECT_EQ(b->appearance_grid, a->appearance_grid);
  {
    // The lease lives only inside this block, so it is gone before b's own lease is given back and
    // the stored files are counted.
    auto lease = mi::open_managed_image_decode_lease(desk.store, b->image);
    ASSERT_TRUE(lease);
    EXPECT_TRUE(mi::read_managed_image_content(*lease));
  }
  ASSERT_TRUE(mi::release_managed_image(desk.store, b->image));
  EXPECT_EQ(stored_images(desk.store.folder()), 1u) << "the last frame keeps its own lease";

  // A changed frame is stored anew and the old picture goes once unleased.
  desk.show_text("Something else entirely");
  auto c = desk.capture(region);
  ASSERT_TRUE(c);
  EXPECT_NE(c->image.asset_id, a->image.asset_id);
  // The renderer gave back both leases on the old picture, so the one kept for the session's next
  // frame was the last. It moves on to c, and the old file goes.
  EXPECT_EQ(stored_images(desk.store.folder()), 1u);

  // A frame of another size is another picture.
  auto d = desk.capture(PhysicalRect{100, 100, 600, 199});
  ASSERT_TRUE(d);
  EXPECT_NE(d->image.asset_id, c->image.asset_id);
  // One row less makes the frames incomparable, so there is no score at all instead of a low one.
  EXPECT_FALSE(d->similarity_to_previous);

  // Another session never shares this one's picture.
  auto other = desk.capture(PhysicalRect{100, 100, 600, 199}, std::nullopt, "session-2");
  ASSERT_TRUE(other);
  // The region, its size and the text on screen are the same as for d, so the session alone keeps
  // the pictures apart.
  EXPECT_NE(other->image.asset_id, d->image.asset_id);

  // These leases have to go first; a picture still leased by a frame would stay in the folder
  // after the resets and spoil the count of 0.
  for (const auto* frame : {&*c, &*d, &*other})
    ASSERT_TRUE(mi::release_managed_image(desk.store, frame->image));
  reset_region_translation_frames(&desk.store, desk.history, desk.last_frames, "session-1");
  reset_region_translation_frames(&desk.store, desk.history, desk.last_frames, "session-2");
  EXPECT_EQ(stored_images(desk.store.folder()), 0u);
  EXPECT_FALSE(desk.history.knows("session-1"));
  auto again = desk.capture(PhysicalRect{100, 100, 600, 199});
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->similarity_to_previous) << "the reset session starts over";
  // The pixels are again those of d, but the reset dropped the kept frame, so there was nothing
  // left to share.
  EXPECT_NE(again->image.asset_id, d->image.asset_id);
}

TEST(RegionFrameCapture, TheReplyTextIsTheRecordWrittenWithAnEqualFrameTakingOverTheGridText) {
  OwnTemporaryFolder temporary;
  Desk desk;
  namespace mi = commands::managed_image;
  desk.show_text("Hello there");
  const PhysicalRect region{100, 100, 600, 200};
  auto first = desk.capture(region);
  ASSERT_TRUE(first);
  auto equal = desk.capture(region, first->frame_id);
  ASSERT_TRUE(equal);
  desk.show_text("Something else entirely");
  auto changed = desk.capture(region);
  ASSERT_TRUE(changed);
  // Gives a second pair of equal frames after the change, to show that the text taken over is that
  // of the latest frame and not of the session's first.
  auto equal_to_changed = desk.capture(region);
  ASSERT_TRUE(equal_to_changed);

  EXPECT_FALSE(first->appearance_grid_json.empty());
  EXPECT_EQ(equal->appearance_grid_json, first->appearance_grid_json)
      << "taken over, not rewritten";
  EXPECT_NE(changed->appearance_grid_json, first->appearance_grid_json);
  EXPECT_EQ(equal_to_changed->appearance_grid_json, changed->appearance_grid_json);
  for (const auto* frame : {&*first, &*equal, &*changed, &*equal_to_changed}) {
    // The quick text has to match the ordinary writer's output exactly, also for frames that took
    // their grid text from the one before.
    EXPECT_EQ(to_json_text(*frame), core::write_json(to_json(*frame)));
    EXPECT_EQ(frame->appearance_grid_json, core::write_json(to_json(frame->appearance_grid)))
        << "the text is this frame's own grid";
  }
  // A record whose grid was never written is written in full.
  RegionTranslationFrameCapture unwritten = *changed;
  // The copy names the same lease as the changed frame, so it is left out of the releases below.
  // An empty text means "not written yet" and makes the writer fall back on the grid itself.
  unwritten.appearance_grid_json.clear();
  EXPECT_EQ(to_json_text(unwritten), core::write_json(to_json(*changed)));

  for (const auto* frame : {&*first, &*equal, &*changed, &*equal_to_changed})
    ASSERT_TRUE(mi::release_managed_image(desk.store, frame->image));
  reset_region_translation_frames(&desk.store, desk.history, desk.last_frames, "session-1");
}

TEST(RegionFrameCapture,
     ASessionNeverEndedGivesUpItsLastFrameToTheNextSessionAndToTheOverlaysStop) {
  OwnTemporaryFolder temporary;
  Desk desk;
  namespace mi = commands::managed_image;
  desk.show_text("Guten Morgen zusammen");
  const PhysicalRect region{100, 100, 600, 200};
  // This session is never reset, which leaves its last frame, with the lease on its picture,
  // behind in last_frames.
  auto abandoned = desk.capture(region, std::nullopt, "abandoned");
  ASSERT_TRUE(abandoned);
  ASSERT_TRUE(mi::release_managed_image(desk.store, abandoned->image));
  EXPECT_EQ(stored_images(desk.store.folder()), 1u) << "kept for the session's next frame";

  // A new session: the abandoned one's picture goes with its first frame.
  auto next = desk.capture(region, std::nullopt, "next");
  ASSERT_TRUE(next);
  // One session, not two: the first frame of "next" pushed out the abandoned one's entry although
  // nobody ended that session.
  EXPECT_EQ(desk.last_frames.sessions(), 1u);
  ASSERT_TRUE(mi::release_managed_image(desk.store, next->image));
  EXPECT_EQ(stored_images(desk.store.folder()), 1u) << "only the new session's frame is kept";

  // The overlay's stop ends it too; the history keeps its thumbnails.
  release_region_translation_last_frames(&desk.store, desk.last_frames);
  EXPECT_EQ(desk.last_frames.sessions(), 0u);
  EXPECT_EQ(stored_images(desk.store.folder()), 0u);
  // Only the kept pictures went. That is why the next capture scores 1.0 against the previous
  // frame and still gets a new asset.
  EXPECT_TRUE(desk.history.knows("next"));
  auto after = desk.capture(region, std::nullopt, "next");
  ASSERT_TRUE(after);
  EXPECT_NE(after->image.asset_id, next->image.asset_id) << "derived anew";
  EXPECT_EQ(after->similarity_to_previous, 1.0);
  ASSERT_TRUE(mi::release_managed_image(desk.store, after->image));
  // The capture just made put a last frame back, so giving back its own lease is not enough to
  // empty the folder; this second stop drops the kept one.
  release_region_translation_last_frames(&desk.store, desk.last_frames);
  EXPECT_EQ(stored_images(desk.store.folder()), 0u);
}

TEST(RegionFrameCapture, TheRequestDecodesWithAnOptionalAcceptedFrameAndRefusesANegativeRevision) {
  auto request = core::decode_json<RegionTranslationCaptureRequest>(core::Json::parse(
      R"({"sessionId":"s","revision":3,"region":{"x":-5,"y":2,"width":9,"height":4,"z":1}})"));
  ASSERT_TRUE(request);
  // The unknown field z is ignored and a negative x is accepted, as regions left of the primary
  // monitor need it.
  EXPECT_EQ(request->region, (PhysicalRect{-5, 2, 9, 4}));
  EXPECT_FALSE(request->accepted_frame_id);
  auto negative = core::decode_json<RegionTranslationCaptureRequest>(core::Json::parse(
      R"({"sessionId":"s","revision":-1,"region":{"x":0,"y":0,"width":1,"height":1}})"));
  ASSERT_FALSE(negative);
  // The revision has to be refused while decoding, not wrapped round into a huge unsigned number.
  EXPECT_NE(negative.error().message.find("invalid value"), std::string::npos);
  auto missing = core::decode_json<PhysicalRect>(core::Json::parse(R"({"x":0,"y":0,"width":1})"));
  ASSERT_FALSE(missing);
  // The message names the field that is missing, so a caller can tell which one it left out.
  EXPECT_NE(missing.error().message.find("missing field `height`"), std::string::npos);
}

TEST(RegionFrameCapture, AWindowIsExcludedFromCaptureOrTheFailuresHresultComesBack) {
  Desk desk;
  platform::WindowClass window_class;
  window_class.name = "RegionTranslationExclusionTest";
  // The window needs no behaviour of its own, so its messages go straight to the default
  // procedure.
  window_class.procedure = [](platform::Hwnd hwnd, std::uint32_t message, platform::WParam w,
                              platform::LParam l) {
    return platform::def_window_proc(hwnd, message, w, l);
  };
  (void)platform::register_class(window_class);
  platform::CreateWindowParams params;
  params.class_name = window_class.name;
  params.style = platform::ws::popup;
  params.width = 50;
  params.height = 20;
  const platform::Hwnd hwnd = platform::create_window_ex(params).value();
  ASSERT_TRUE(exclude_window_from_capture(hwnd));
  // Reads the setting back from the window, since a call that reports success does not by itself
  // show that the exclusion took hold.
  EXPECT_EQ(platform::get_window_display_affinity(hwnd).value(), platform::wda::excludefromcapture);
  desk.scope->faults().fail_next("SetWindowDisplayAffinity", platform::error_code::access_denied,
                                 1);
  auto refused = exclude_window_from_capture(hwnd);
  ASSERT_FALSE(refused);
  // The plain error code 5 comes back as an HRESULT: 0x80070000 with 5 in its low word.
  EXPECT_EQ(refused.error(), static_cast<std::int32_t>(0x80070005u));
  (void)platform::destroy_window(hwnd);
}

TEST(RegionTranslationErrorRecord, WritesItsKeysInAlphabeticalOrderAndCodesAsHresults) {
  EXPECT_EQ(to_json(RegionTranslationError{Kind::no_frame, "capture", "d", std::nullopt}).dump(),
            R"({"diagnostic":"d","kind":"no-frame","nativeErrorCode":null,"stage":"capture"})");
  EXPECT_EQ(to_json(RegionTranslationError{Kind::release_failed, "s", "d", -5})["kind"],
            "release-failed");
  // Zero stays zero instead of becoming 0x80070000, which would read as a failure.
  EXPECT_EQ(hresult_from_last_error(0), 0);
  EXPECT_EQ(hresult_from_last_error(5), static_cast<std::int32_t>(0x80070005u));
  // Only the low 16 bits are kept: 0x12345 gives 0x2345, and with 0x80070000 that makes
  // 0x80072345.
  EXPECT_EQ(hresult_from_last_error(0x12345), static_cast<std::int32_t>(0x80072345u));
  // A value with the top bit set is already an HRESULT and passes unchanged; wrapping it again
  // would keep just its low word and give 0x80074005.
  EXPECT_EQ(hresult_from_last_error(0x80004005u), static_cast<std::int32_t>(0x80004005u));
  // This is 0x80070005 read as a signed number. The log shows it in decimal, and writes None where
  // the JSON record has null.
  EXPECT_EQ(native_code_log_text(-2147024891), "Some(-2147024891)");
  EXPECT_EQ(native_code_log_text(std::nullopt), "None");
  // The log's names are in a different style from the hyphenated ones in the JSON, such as
  // no-frame, so the two cannot be used for each other.
  EXPECT_EQ(error_kind_log_name(Kind::capture_exclusion_unavailable),
            "CaptureExclusionUnavailable");
}

}  // namespace
}  // namespace velquist_lib::region_translation
