// The capture mask on the stand-in desktop, whose frames leave out every
// window excluded from capture: the capsule and the OCR panel kept out of the
// program's own captures and given back, nested masks, failures that give
// back what was done, another owner's marker, windows the user changed or
// closed meanwhile, and a restore that fails and is retried.
#include "src/ocr_cursor/screenshot_capture_mask.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/ocr_cursor/cursor_ocr_capture.h"
#include "src/ocr_cursor/highlight_capture_guard.h"
#include "src/ocr_cursor/window_capture_exclusion.h"
#include "src/platform/capture.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/logger.h"
#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"
#include "tests/support/ocr_recognizer_ready.h"

namespace velquist_lib::ocr_cursor {
namespace {

namespace awr = application_window_runtime;
namespace cw = commands::window;
using platform::Hwnd;
using platform::Rect;

constexpr std::uint32_t plain_window = 0xFFF0F0F0u;
constexpr std::uint32_t wallpaper = platform::standin::ScreenModel::wallpaper_argb;
constexpr std::uint32_t access_denied = 5;

struct MaskDesk {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};

  static shell::Builder builder() {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<awr::ApplicationWindowRuntime>(std::string_view{});
    builder.manage<cw::NativeWindowHandles>();
    builder.manage<ScreenshotCaptureMaskState>();
    cw::manage_window_command_states(builder);
    return builder;
  }

  shell::test::Harness shell{builder(), {{"main", "main"}, {"capsule", "capsule"}, {"ocr", "ocr"}}};
  std::map<std::string, Hwnd> windows;
  // Where each window lies, apart from the others, so a frame shows each on its own.
  const std::map<std::string, Rect> places{{"capsule", Rect{100, 100, 300, 160}},
                                           {"ocr", Rect{400, 100, 700, 400}}};

  MaskDesk() {
    platform::standin::MonitorSpec monitor;
    monitor.device_name = "\\\\.\\DISPLAY1";
    monitor.rect = Rect{0, 0, 1920, 1080};
    monitor.work_area = Rect{0, 0, 1920, 1040};
    monitor.primary = true;
    desktop->set_monitors({monitor});
    platform::WindowClass window_class;
    window_class.name = "VelquistMaskTestWindow";
    window_class.background_bgra = plain_window;
    window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                                platform::LParam l) {
      return platform::def_window_proc(hwnd, message, w, l);
    };
    EXPECT_TRUE(platform::register_class(window_class).has_value());
    for (const auto& [label, rect] : places) {
      platform::CreateWindowParams params;
      params.class_name = window_class.name;
      params.title = label;
      params.style = platform::ws::popup | platform::ws::visible;
      params.x = rect.left;
      params.y = rect.top;
      params.width = rect.width();
      params.height = rect.height();
      auto hwnd = platform::create_window_ex(params);
      EXPECT_TRUE(hwnd.has_value());
      windows[label] = *hwnd;
      app().state<cw::NativeWindowHandles>().by_label.lock()->emplace(label, *hwnd);
    }
  }

  shell::App& app() { return *shell.app; }

  // The mask runs off the window thread; this thread is the window thread and pumps.
  template <class F>
  auto off_window_thread(F work) {
    auto answer = std::async(std::launch::async, std::move(work));
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      app().run_until([] { return false; }, std::chrono::milliseconds(5));
    }
    return answer.get();
  }
  core::Result<ScreenshotCaptureGuard> apply(bool include_ocr_panel, bool cursor_lookup) {
    return off_window_thread(
        [&] { return apply_screenshot_capture_mask(app(), include_ocr_panel, cursor_lookup); });
  }
  core::Status release(ScreenshotCaptureGuard& guard) {
    return off_window_thread([&] { return release_screenshot_capture_mask(guard); });
  }
  void end(ScreenshotCaptureGuard& guard) {
    off_window_thread([&] { release_screenshot_capture_guard(guard); });
  }

  // What a capture of the window's place shows at its centre.
  bool in_frame(const std::string& label) {
    const Rect r = places.at(label);
    auto grab = platform::grab_screen_rect(r);
    EXPECT_TRUE(grab);
    const std::uint8_t* at =
        grab->bgra.data() +
        (static_cast<std::size_t>(r.height() / 2) * grab->size.width + r.width() / 2) * 4;
    const std::uint32_t pixel =
        static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
        static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    EXPECT_TRUE(pixel == plain_window || pixel == wallpaper) << label << std::hex << pixel;
    return pixel == plain_window;
  }
  bool visible(const std::string& label) { return platform::is_window_visible(windows.at(label)); }
  std::uint32_t affinity(const std::string& label) {
    return platform::get_window_display_affinity(windows.at(label)).value();
  }
  std::uintptr_t marker(const std::string& label) {
    return platform::get_prop(windows.at(label), capture_window_marker);
  }
  std::uint64_t holders() {
    return app().state<ScreenshotCaptureMaskState>().fields.lock()->holders;
  }
  bool records_empty() {
    return app().state<ScreenshotCaptureMaskState>().fields.lock()->records.empty();
  }

  // Both windows as the user left them: visible, capturable, unmarked.
  void expect_given_back(const std::string& label, bool shown) {
    EXPECT_EQ(visible(label), shown) << label;
    EXPECT_EQ(affinity(label), platform::wda::none) << label;
    EXPECT_EQ(marker(label), 0u) << label;
    EXPECT_EQ(in_frame(label), shown) << label;
  }
  void expect_nothing_held() {
    EXPECT_EQ(holders(), 0u);
    EXPECT_TRUE(records_empty());
    EXPECT_EQ(own_capture_guard_count(), 0u);
  }
};

TEST(ScreenshotCaptureMask, ACursorLookupKeepsTheCapsuleOnScreenButOutOfEveryFrame) {
  MaskDesk desk;
  ASSERT_TRUE(desk.in_frame("capsule"));
  auto guard = desk.apply(false, true);
  ASSERT_TRUE(guard) << guard.error();
  EXPECT_TRUE(desk.visible("capsule"));
  EXPECT_EQ(desk.affinity("capsule"), platform::wda::excludefromcapture);
  EXPECT_NE(desk.marker("capsule"), 0u);
  EXPECT_FALSE(desk.in_frame("capsule"));
  // The highlight windows stay out too, through the mask's own exclusion.
  EXPECT_EQ(own_capture_guard_count(), 1u);
  // The OCR panel was not asked for.
  desk.expect_given_back("ocr", true);

  ASSERT_TRUE(desk.release(*guard));
  EXPECT_TRUE(guard->released());
  desk.expect_given_back("capsule", true);
  desk.expect_nothing_held();
  // A second release does nothing.
  EXPECT_TRUE(desk.release(*guard));
  desk.end(*guard);
  desk.expect_nothing_held();
}

TEST(ScreenshotCaptureMask, TheOverlayHidesBothAndOnlyTheCapsuleComesBack) {
  MaskDesk desk;
  auto guard = desk.apply(true, false);
  ASSERT_TRUE(guard) << guard.error();
  for (const char* label : {"capsule", "ocr"}) {
    EXPECT_FALSE(desk.visible(label)) << label;
    EXPECT_EQ(desk.affinity(label), platform::wda::excludefromcapture) << label;
    EXPECT_FALSE(desk.in_frame(label)) << label;
  }
  ASSERT_TRUE(desk.release(*guard));
  desk.expect_given_back("capsule", true);
  // The OCR panel stays hidden; only its affinity and marker are given back.
  desk.expect_given_back("ocr", false);
  desk.expect_nothing_held();
}

TEST(ScreenshotCaptureMask, NestedMasksRestoreOnlyAtTheLastRelease) {
  MaskDesk desk;
  auto first = desk.apply(false, false);
  ASSERT_TRUE(first) << first.error();
  const std::uintptr_t capsule_marker = desk.marker("capsule");
  // The second holder does not touch the capsule, but adds the OCR panel.
  auto second = desk.apply(true, false);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(desk.holders(), 2u);
  EXPECT_EQ(desk.marker("capsule"), capsule_marker);
  EXPECT_EQ(desk.affinity("ocr"), platform::wda::excludefromcapture);

  ASSERT_TRUE(desk.release(*first));
  EXPECT_EQ(desk.holders(), 1u);
  EXPECT_FALSE(desk.visible("capsule"));
  EXPECT_EQ(desk.affinity("ocr"), platform::wda::excludefromcapture);

  ASSERT_TRUE(desk.release(*second));
  desk.expect_given_back("capsule", true);
  desk.expect_given_back("ocr", false);
  desk.expect_nothing_held();
}

TEST(ScreenshotCaptureMask, ACapsuleTheUserShowedAndHidMeanwhileIsNotShownAgain) {
  MaskDesk desk;
  auto guard = desk.apply(false, false);
  ASSERT_TRUE(guard) << guard.error();
  ASSERT_FALSE(desk.visible("capsule"));
  // The user's own show and hide move the capsule's lifecycle on.
  (void)cw::begin_window_show_lifecycle(desk.app(), "capsule", false, 0);
  platform::show_window(desk.windows.at("capsule"), platform::sw::shownoactivate);
  ASSERT_TRUE(cw::hide_window_on_window_thread(desk.app(), "capsule"));

  ASSERT_TRUE(desk.release(*guard));
  desk.expect_given_back("capsule", false);
  desk.expect_nothing_held();
}

TEST(ScreenshotCaptureMask, AFailedApplyGivesBackWhatItHadDone) {
  struct Case {
    const char* name;
    std::function<void(MaskDesk&)> arrange;
    const char* error_start;
  };
  const Case cases[] = {
      {"another owner's marker on the OCR panel",
       [](MaskDesk& desk) {
         (void)platform::set_prop(desk.windows.at("ocr"), capture_window_marker, 77);
       },
       "exclude OCR panel before screenshot failed: ocr screenshot capture mask already owns this "
       "window instance"},
      {"the compositor wait fails",
       [](MaskDesk& desk) { desk.desktop->faults().fail_next("DwmFlush", 0x80263001u); },
       "wait for DWM capture mask composition failed: "},
  };
  for (const Case& c : cases) {
    MaskDesk desk;
    c.arrange(desk);
    const std::uintptr_t ocr_marker = desk.marker("ocr");
    auto guard = desk.apply(true, false);
    ASSERT_FALSE(guard) << c.name;
    EXPECT_EQ(guard.error().rfind(c.error_start, 0), 0u) << c.name << ": " << guard.error();
    desk.expect_given_back("capsule", true);
    // Another owner's marker is that owner's to remove.
    EXPECT_EQ(desk.marker("ocr"), ocr_marker) << c.name;
    EXPECT_EQ(desk.affinity("ocr"), platform::wda::none) << c.name;
    desk.expect_nothing_held();
  }
}

TEST(ScreenshotCaptureMask, ACapsuleThatCannotBeExcludedFailsTheOverlayButNotALookup) {
  VQ_IN_OWN_PROCESS({
    static runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    struct Case {
      const char* name;
      bool cursor_lookup;
      bool cleanup_fails;
    };
    const Case cases[] = {
        {"overlay", false, false},
        {"lookup", true, false},
        {"lookup, the marker's removal fails too", true, true},
    };
    const std::string failure =
        "exclude capsule from screenshot capture failed: SetWindowDisplayAffinity failed "
        "(nativeErrorCode=0x80070005)";
    for (const Case& c : cases) {
      MaskDesk desk;
      desk.desktop->faults().fail_next("SetWindowDisplayAffinity", access_denied);
      if (c.cleanup_fails) desk.desktop->faults().fail_next("RemovePropW", access_denied);
      const std::size_t logged_before = logger.records().size();
      auto guard = desk.apply(false, c.cursor_lookup);
      ASSERT_EQ(guard.has_value(), c.cursor_lookup) << c.name;
      if (!c.cursor_lookup) {
        EXPECT_EQ(guard.error(), failure) << c.name;
      } else {
        const std::string line =
            "semanticKind=degraded [capture-mask] source=cursor_lookup target=capsule "
            "action=exclude outcome=degraded error=" +
            failure +
            (c.cleanup_fails ? "; marker cleanup failed: remove screenshot capture window "
                               "marker failed: "
                             : "");
        std::size_t found = 0;
        const auto records = logger.records();
        for (std::size_t i = logged_before; i < records.size(); ++i) {
          found += records[i].message.rfind(line, 0) == 0;
        }
        EXPECT_EQ(found, 1u) << c.name;
        // The capsule stays in the capture; a marker left behind goes with the release.
        EXPECT_TRUE(desk.in_frame("capsule")) << c.name;
        EXPECT_EQ(desk.marker("capsule") != 0, c.cleanup_fails) << c.name;
        ASSERT_TRUE(desk.release(*guard)) << c.name;
      }
      desk.expect_given_back("capsule", true);
      desk.expect_nothing_held();
    }
  });
}

TEST(ScreenshotCaptureMask, AClosedCapsuleIsSkippedByTheRestore) {
  MaskDesk desk;
  auto guard = desk.apply(false, false);
  ASSERT_TRUE(guard) << guard.error();
  ASSERT_TRUE(desk.app().destroy_window("capsule"));
  ASSERT_TRUE(platform::destroy_window(desk.windows.at("capsule")));
  ASSERT_TRUE(desk.release(*guard));
  desk.expect_nothing_held();
}

TEST(ScreenshotCaptureMask, AFailedRestoreStaysPendingUntilTheNextFirstHolder) {
  MaskDesk desk;
  auto guard = desk.apply(false, true);
  ASSERT_TRUE(guard) << guard.error();
  desk.desktop->faults().fail_next("SetWindowDisplayAffinity", access_denied);
  auto released = desk.release(*guard);
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error(),
            "restore capsule capture affinity failed: SetWindowDisplayAffinity restore failed: "
            "SetWindowDisplayAffinity failed (nativeErrorCode=0x80070005)");
  EXPECT_FALSE(guard->released());
  EXPECT_EQ(desk.affinity("capsule"), platform::wda::excludefromcapture);
  EXPECT_EQ(own_capture_guard_count(), 1u) << "the guard still holds its highlight exclusion";

  // The next first holder fails on the pending records while they still cannot be restored...
  desk.desktop->faults().fail_next("SetWindowDisplayAffinity", access_denied);
  auto refused = desk.apply(false, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().rfind(
          "restore pending screenshot window mask failed: restore capsule capture affinity", 0),
      0u)
      << refused.error();
  EXPECT_EQ(own_capture_guard_count(), 1u);
  // ...and restores them first once they can, then masks anew.
  auto next = desk.apply(false, true);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(desk.affinity("capsule"), platform::wda::excludefromcapture);
  ASSERT_TRUE(desk.release(*next));
  desk.end(*next);
  // The end of the first guard's life restores nothing more and gives its exclusion back.
  desk.end(*guard);
  desk.expect_given_back("capsule", true);
  desk.expect_nothing_held();
}

// The cursor OCR job masks the capsule lying over the text it reads, and
// gives it back however the job ends.
TEST(ScreenshotCaptureMask, TheCursorOcrJobGivesTheMaskBackOnEveryPath) {
  struct Case {
    const char* name;
    const char* failing_call;  // null: nothing fails
    const char* status;
  };
  const Case cases[] = {
      {"a hit", nullptr, "success"},
      {"the capture fails", "GraphicsCaptureSession::StartCapture", "failure"},
      {"the recognition fails", "OcrEngine.RecognizeAsync", "failure"},
  };
  for (const Case& c : cases) {
    MaskDesk desk;
    test_support::load_ocr_recognizer();
    const platform::standin::ForeignAppSpec spec = platform::standin::image_viewer_spec(
        Rect{300, 450, 1100, 600},
        {"The quick brown fox", platform::standin::DrawnFont::sans, 30, {24, 30}, 0xFF000000u});
    auto& apps = platform::standin::foreign_apps(desk.desktop.desktop());
    const platform::standin::StartedApp viewer = apps.start(spec).value();
    const auto words = apps.drawn_words(viewer.windows.front()).value();
    // The capsule on top, over the first word.
    const Rect the = words.at(0).rect;
    ASSERT_TRUE(platform::set_window_pos(desk.windows.at("capsule"), platform::hwnd_topmost,
                                         the.left - 10, the.top - 10, 200, 60,
                                         platform::swp::noactivate));
    if (c.failing_call) desk.desktop->faults().fail_next(c.failing_call, 0x80070005u);

    CursorOcrCaptureRequest request;
    const Rect brown = words.at(2).rect;
    request.x = (brown.left + brown.right) / 2;
    request.y = (brown.top + brown.bottom) / 2;
    request.diagnostic_id = "op-0123456789abcdef01234567";
    const CursorOcrResult result =
        desk.off_window_thread([&] { return run_native_cursor_ocr_capture(desk.app(), request); });
    const std::string json = serialize_cursor_ocr_result(result);
    EXPECT_NE(json.find(std::string(R"("status":")") + c.status + "\""), std::string::npos)
        << c.name << ": " << json;
    if (!c.failing_call) {
      EXPECT_NE(json.find(R"("recognizedText":"The quick brown fox")"), std::string::npos)
          << c.name << ": " << json;
    }
    EXPECT_TRUE(desk.visible("capsule")) << c.name;
    EXPECT_EQ(desk.affinity("capsule"), platform::wda::none) << c.name;
    EXPECT_EQ(desk.marker("capsule"), 0u) << c.name;
    desk.expect_nothing_held();
    (void)apps.stop(viewer.process_id);
  }
}

}  // namespace
}  // namespace velquist_lib::ocr_cursor
