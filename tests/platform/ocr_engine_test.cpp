// The stand-in's OCR engine (Tesseract behind the port) and its single-frame
// monitor capture, read against a foreign image viewer whose text is only
// pixels: the frame shows what the screen shows without the windows excluded
// from capture, the engine reads the drawn words back with their boxes, and
// every failure the port reports is the system's.
#include "src/platform/ocr_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

#include "src/core/clock.h"
#include "src/platform/capture.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/standin/desktop/ocr_model.h"
#include "src/platform/windowing.h"
#include "tests/support/ocr_recognizer_ready.h"
#include "tests/support/test_files.h"

namespace {

using platform::Rect;
namespace fs = std::filesystem;

constexpr platform::HResult e_accessdenied = static_cast<platform::HResult>(0x80070005u);

struct Viewer {
  platform::Hwnd hwnd;
  std::vector<platform::standin::DrawnWord> words;  // screen coordinates
};

// A desktop whose viewers end with it: their threads hold the desktop, which
// holds the clock.
struct Screen {
  // Must stay above scope: members are built in order and destroyed in reverse, so the desktop
  // made from this clock is gone before the clock is.
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  std::vector<platform::ProcessId> apps;
  // The body runs before the members are destroyed, so the viewers are stopped while the desktop
  // they belong to still exists.
  ~Screen() {
    for (platform::ProcessId pid : apps)
      (void)platform::standin::foreign_apps(scope.desktop()).stop(pid);
  }
};

// Replaces the desktop's monitors with a single one, opens one viewer window on it and leaves the
// process id in screen.apps, which the destructor needs to stop it.
Viewer start_viewer(Screen& screen, const std::string& text, platform::standin::DrawnFont font,
                    int pixel_size, std::uint32_t affinity = platform::wda::none) {
  platform::standin::Desktop& desktop = screen.scope.desktop();
  platform::standin::MonitorSpec monitor;
  monitor.rect = Rect{0, 0, 1280, 800};
  monitor.work_area = monitor.rect;
  monitor.primary = true;
  desktop.set_monitors({monitor});
  platform::standin::ForeignAppSpec spec;
  spec.process.image_path = "C:\\Program Files\\Viewer\\viewer.exe";
  platform::standin::ForeignWindowSpec window;
  window.title = "Viewer";
  // The numbers are edges: 900 - 100 and 300 - 100 make a window 800 wide and 200 high, the frame
  // size the first test expects when it crops to it.
  window.rect = Rect{100, 100, 900, 300};
  window.control = platform::standin::AccessibleControl::image;
  window.display_affinity = affinity;
  window.drawn_text.push_back(
      platform::standin::DrawnTextRun{text, font, pixel_size, {20, 40}, 0xFF000000u});
  spec.windows.push_back(window);
  auto app = platform::standin::foreign_apps(desktop).start(spec);
  EXPECT_TRUE(app) << (app ? "" : app.error());
  screen.apps.push_back(app->process_id);
  Viewer viewer{app->windows.front(), {}};
  viewer.words = platform::standin::foreign_apps(desktop).drawn_words(viewer.hwnd).value();
  return viewer;
}

using test_support::write_bmp;

// GoogleTest's ASSERT macros need a void function, so a failed capture is recorded with EXPECT and
// a default frame goes back. That frame has no dark pixels, so in the exclusion test this EXPECT
// is what tells a failed capture from an excluded window.
platform::MonitorFrame capture(Rect crop) {
  platform::MonitorFrameCapture shot =
      platform::capture_monitor_frame({Rect{0, 0, 1280, 800}, crop});
  EXPECT_TRUE(shot.frame) << (shot.frame ? "" : shot.frame.error().message);
  return shot.frame ? *shot.frame : platform::MonitorFrame{};
}

// Decodes the file, finds the engine for the tag and recognises with an empty stop token, which
// can't be cancelled. A recognition error is recorded and becomes an empty result, on which the
// callers' checks of lines or text fail too.
platform::OcrRecognition recognise(const fs::path& file, const std::string& tag) {
  auto decoded = platform::ocr_decode_image_file(file.string(), {});
  EXPECT_TRUE(decoded);
  auto engine = platform::ocr_engine_for_language(tag);
  EXPECT_TRUE(engine);
  auto result = (*engine)->recognize(*decoded->bitmap, {});
  EXPECT_TRUE(result) << (result ? "" : platform::ocr_error_text(result.error()));
  return result ? *result : platform::OcrRecognition{};
}

TEST(StandinOcr, TheEngineReadsTheDrawnWordsBackWithTheirBoxes) {
  Screen screen;
  const Viewer viewer =
      start_viewer(screen, "The quick brown fox", platform::standin::DrawnFont::sans, 30);
  ASSERT_EQ(viewer.words.size(), 4u);
  const Rect crop{100, 100, 900, 300};
  const platform::MonitorFrame frame = capture(crop);
  ASSERT_EQ(frame.width, 800u);
  ASSERT_EQ(frame.height, 200u);
  EXPECT_FALSE(frame.cursor_capture_enabled);
  test_support::TempFolder temp;
  write_bmp(temp.root() / "frame.bmp", frame.width, frame.height, frame.rgba);

  const platform::OcrRecognition read = recognise(temp.root() / "frame.bmp", "en-US");
  ASSERT_EQ(read.lines.size(), 1u);
  ASSERT_EQ(read.lines[0].words.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const platform::OcrEngineWord& got = read.lines[0].words[i];
    // Drawn boxes are in screen coordinates and read ones in the frame's pixels, so the crop's
    // origin is taken off. A word drawn from x = 120 to 170 must be read from 20 to 70, give or
    // take 3. Right and bottom edges are compared instead of sizes, so errors in position and
    // width can't add up unseen.
    const Rect drawn = viewer.words[i].rect;
    EXPECT_EQ(got.text, viewer.words[i].text);
    EXPECT_NEAR(got.x, drawn.left - crop.left, 3) << got.text;
    EXPECT_NEAR(got.y, drawn.top - crop.top, 4) << got.text;
    EXPECT_NEAR(got.x + got.width, drawn.right - crop.left, 3) << got.text;
    EXPECT_NEAR(got.y + got.height, drawn.bottom - crop.top, 4) << got.text;
  }
}

TEST(StandinOcr, ChineseIsReadWithTheSimplifiedRecognizer) {
  Screen screen;
  start_viewer(screen, "简体中文识别", platform::standin::DrawnFont::cjk, 32);
  const platform::MonitorFrame frame = capture(Rect{100, 100, 900, 300});
  test_support::TempFolder temp;
  write_bmp(temp.root() / "zh.bmp", frame.width, frame.height, frame.rgba);
  const platform::OcrRecognition read = recognise(temp.root() / "zh.bmp", "zh-Hans");
  // Joined across lines and words, since the split into words isn't checked here: one word of six
  // characters and six words of one character both pass.
  std::string text;
  for (const auto& line : read.lines) {
    for (const auto& word : line.words) text += word.text;
  }
  // Tesseract may end a Chinese line with a space of its own.
  while (!text.empty() && text.back() == ' ') text.pop_back();
  EXPECT_EQ(text, "简体中文识别");
}

TEST(StandinCapture, AWindowExcludedFromCaptureIsAbsentFromTheFrame) {
  // Counts pixels whose red, green and blue are all below 100, ignoring alpha: (90, 90, 90)
  // counts, (90, 90, 120) does not. The i + 3 bound keeps the reads inside the buffer and makes an
  // empty frame count 0.
  auto dark = [](const platform::MonitorFrame& f) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < f.rgba.size(); i += 4) {
      count += f.rgba[i] < 100 && f.rgba[i + 1] < 100 && f.rgba[i + 2] < 100 ? 1 : 0;
    }
    return count;
  };
  // The first pass is the control. Were the excluded window tried alone, a crop that missed the
  // word would also show no ink and the test would pass for the wrong reason.
  for (std::uint32_t affinity : {platform::wda::none, platform::wda::excludefromcapture}) {
    SCOPED_TRACE(affinity);
    Screen screen;
    const Viewer viewer =
        start_viewer(screen, "brown", platform::standin::DrawnFont::sans, 30, affinity);
    const std::size_t ink = dark(capture(viewer.words.front().rect));
    if (affinity == platform::wda::none) {
      EXPECT_GT(ink, 20u) << "the word's ink is in the frame";
    } else {
      EXPECT_EQ(ink, 0u) << "the excluded window left its ink in the frame";
    }
  }
}

TEST(StandinCapture, EachFailingStepIsReportedWithItsCodeAndPhase) {
  using Code = platform::GraphicsCaptureErrorCode;
  // null_object picks the kind of fault: the call either hands back nothing or fails with a code.
  // message_start is matched as a prefix, so whatever follows the colon in some of the messages is
  // left open.
  struct Case {
    const char* call;
    bool null_object;
    Code code;
    platform::GraphicsCapturePhase phase;
    const char* message_start;
  };
  const Case cases[] = {
      {"RoInitialize", false, Code::wgc_ro_initialize_failed,
       platform::GraphicsCapturePhase::session_setup, "RoInitialize failed: "},
      {"ApiInformation::IsPropertyPresent(IsCursorCaptureEnabled)", true,
       Code::wgc_cursor_exclusion_unsupported, platform::GraphicsCapturePhase::capability,
       "Windows Graphics Capture cannot guarantee cursor exclusion on this system"},
      {"D3D11CreateDevice", false, Code::wgc_d3d_device_create_failed,
       platform::GraphicsCapturePhase::session_setup, "D3D11CreateDevice failed: "},
      {"GraphicsCaptureSession::IsCursorCaptureEnabled", true,
       Code::wgc_cursor_exclusion_not_applied, platform::GraphicsCapturePhase::cursor_exclusion,
       "Windows Graphics Capture kept cursor capture enabled"},
      {"GraphicsCaptureSession::StartCapture", false, Code::wgc_start_capture_failed,
       platform::GraphicsCapturePhase::frame_delivery,
       "GraphicsCaptureSession::StartCapture failed: "},
      {"FrameArrived", false, Code::wgc_frame_timed_out,
       platform::GraphicsCapturePhase::frame_delivery,
       "Windows Graphics Capture did not deliver a frame before timeout"},
      {"ID3D11DeviceContext::Map", false, Code::wgc_staging_map_failed,
       platform::GraphicsCapturePhase::crop_readback, "ID3D11DeviceContext::Map failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The desktop and its faults are new for each row, but a cached device can outlive them, which
    // is why one is dropped below.
    Screen screen;
    platform::standin::DesktopScope& scope = screen.scope;
    start_viewer(screen, "x", platform::standin::DrawnFont::sans, 30);
    // A device cached by an earlier capture is dropped, so that one is made.
    scope->faults().fail_next("ID3D11Device::GetDeviceRemovedReason", 0x887A0005u);
    if (c.null_object) {
      scope->faults().null_next(c.call);
    } else {
      scope->faults().fail_next(c.call, static_cast<std::uint32_t>(e_accessdenied));
    }
    platform::MonitorFrameCapture shot =
        platform::capture_monitor_frame({Rect{0, 0, 1280, 800}, Rect{0, 0, 10, 10}});
    ASSERT_FALSE(shot.frame);
    EXPECT_EQ(shot.frame.error().code, c.code);
    EXPECT_EQ(shot.frame.error().phase, c.phase);
    EXPECT_TRUE(shot.frame.error().message.starts_with(c.message_start))
        << shot.frame.error().message;
    // A code is expected just where a call failed with one. StartCapture gives one;
    // IsCursorCaptureEnabled, answered with nothing, does not. Nor does FrameArrived: a frame that
    // never comes is a timeout, even though the fault was armed with e_accessdenied.
    EXPECT_EQ(shot.frame.error().hresult.has_value(),
              !c.null_object && c.code != Code::wgc_frame_timed_out);
  }
}

TEST(StandinCapture, TheDeviceIsSharedUntilAFrameDoesNotArrive) {
  Screen screen;
  platform::standin::DesktopScope& scope = screen.scope;
  start_viewer(screen, "x", platform::standin::DrawnFont::sans, 30);
  const platform::MonitorFrameRequest request{Rect{0, 0, 1280, 800}, Rect{0, 0, 10, 10}};
  (void)platform::capture_monitor_frame(request);
  // The capture before this one is left unchecked, because its outcome depends on whether an
  // earlier test left a device cached. After it one is there, so this must be a hit.
  EXPECT_EQ(platform::capture_monitor_frame(request).device, platform::D3dDeviceCacheOutcome::hit);
  scope->faults().fail_next("FrameArrived", 0);
  platform::MonitorFrameCapture lost = platform::capture_monitor_frame(request);
  EXPECT_EQ(lost.device_invalidated, "frame_timed_out");
  // The lost frame emptied the cache, so this capture finds no device and reports a miss, then
  // leaves a new one behind for the step below.
  EXPECT_EQ(platform::capture_monitor_frame(request).device, platform::D3dDeviceCacheOutcome::miss);
  // Now a device is cached but reports itself removed. That is told apart from the miss above:
  // recreated means one was found and replaced.
  scope->faults().fail_next("ID3D11Device::GetDeviceRemovedReason", 0x887A0005u);
  EXPECT_EQ(platform::capture_monitor_frame(request).device,
            platform::D3dDeviceCacheOutcome::recreated);
}

TEST(StandinOcr, FilesLanguagesAndEnginesFailAsTheSystemDoes) {
  Screen screen;
  platform::standin::DesktopScope& scope = screen.scope;
  test_support::TempFolder temp;
  // The stream is a temporary and closes at the end of the statement, so the text is in the file
  // before it is decoded. The file can be found, which moves the failure on from get_file to
  // create_decoder.
  std::ofstream(temp.root() / "not-an-image.bmp") << "hello";

  auto missing = platform::ocr_decode_image_file((temp.root() / "absent.bmp").string(), {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, platform::OcrFileStep::get_file);
  EXPECT_EQ(missing.error().error.hresult, static_cast<platform::HResult>(0x80070002u));
  auto text = platform::ocr_decode_image_file((temp.root() / "not-an-image.bmp").string(), {});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().step, platform::OcrFileStep::create_decoder);

  // These are turned down as tags. The "ja" below is well formed, so it passes the language step
  // and fails at the engine step, where no recognizer exists for it.
  for (const char* refused : {"", "not a tag", "en_US"}) {
    auto engine = platform::ocr_engine_for_language(refused);
    ASSERT_FALSE(engine) << refused;
    EXPECT_EQ(engine.error().step, platform::OcrLanguageStep::language) << refused;
  }
  auto japanese = platform::ocr_engine_for_language("ja");
  ASSERT_FALSE(japanese);
  EXPECT_EQ(japanese.error().step, platform::OcrLanguageStep::engine);
  // Having no engine is an answer and not a failed call, so the code is 0; its text is the bare
  // number in eight hex digits, with no message in front.
  EXPECT_EQ(japanese.error().error.hresult, 0);
  EXPECT_EQ(platform::ocr_error_text(japanese.error().error), "0x00000000");

  auto languages = platform::ocr_available_recognizer_languages();
  ASSERT_TRUE(languages);
  std::vector<std::string> tags;
  for (const auto& language : *languages) tags.push_back(language.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"en-US", "zh-Hans-CN", "zh-Hant-TW"}));
  EXPECT_EQ(languages->front().display_name, "English (United States)");
  EXPECT_EQ(platform::ocr_engine_for_language("zh-TW").value()->language_tag(), "zh-Hant-TW");

  platform::standin::ocr_model(scope.desktop()).set_profile_languages({"ja-JP"});
  auto none = platform::ocr_engine_for_user_profile_languages();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().hresult, 0);
  // One usable language in the profile is enough: ja-JP has no recognizer and is passed over, and
  // zh-CN then finds zh-Hans-CN. With ja-JP alone, above, the search ended with no engine and code
  // 0.
  platform::standin::ocr_model(scope.desktop()).set_profile_languages({"ja-JP", "zh-CN"});
  EXPECT_EQ(platform::ocr_engine_for_user_profile_languages().value()->language_tag(),
            "zh-Hans-CN");
}

TEST(StandinOcr, AStoppedOrFailedRecognitionReportsItsHresult) {
  Screen screen;
  platform::standin::DesktopScope& scope = screen.scope;
  start_viewer(screen, "fox", platform::standin::DrawnFont::sans, 30);
  const platform::MonitorFrame frame = capture(Rect{100, 100, 400, 200});
  test_support::TempFolder temp;
  write_bmp(temp.root() / "f.bmp", frame.width, frame.height, frame.rgba);
  auto decoded = platform::ocr_decode_image_file((temp.root() / "f.bmp").string(), {});
  ASSERT_TRUE(decoded);
  auto engine = platform::ocr_engine_for_user_profile_languages().value();

  std::stop_source stopped;
  stopped.request_stop();
  auto cancelled = engine->recognize(*decoded->bitmap, stopped.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().hresult, platform::ocr_hresult::cancelled);

  scope->faults().fail_next("OcrEngine.RecognizeAsync", static_cast<std::uint32_t>(e_accessdenied));
  auto failed = engine->recognize(*decoded->bitmap, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(platform::ocr_error_text(failed.error()), "Access is denied. (0x80070005)");

  // A recognition held by the system ends when the job is stopped.
  scope->faults().block("OcrEngine.RecognizeAsync");
  std::stop_source stop;
  // recognize blocks this thread, so the stop must come from another. It waits until the call is
  // really held; an earlier stop would just repeat the case of the token stopped beforehand. The
  // thread is declared after stop and screen, so it is joined before either is destroyed.
  std::jthread canceller([&] {
    while (!scope->faults().blocked_waiting("OcrEngine.RecognizeAsync")) std::this_thread::yield();
    stop.request_stop();
  });
  auto held = engine->recognize(*decoded->bitmap, stop.get_token());
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().hresult, platform::ocr_hresult::cancelled);
}

}  // namespace
