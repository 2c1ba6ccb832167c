// The "hide window" body on the main thread: the lifecycle entry, the blur
// counters and the flags each window's hide moves, on stand-in windows.
#include <gtest/gtest.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "tests/shell/harness.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace cw = velquist_lib::commands::window;
namespace mwr = velquist_lib::main_window_recovery;

struct HideHarness {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};

  static shell::Builder builder(HideHarness& self) {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<awr::ApplicationWindowRuntime>("", self.clock);
    builder.manage<cw::NativeWindowHandles>();
    builder.manage<mwr::MainWindowRecoveryState>();
    cw::manage_window_command_states(builder);
    return builder;
  }
  shell::test::Harness shell{builder(*this),
                             {{"main", "main"}, {"translation", "translation"}, {"ocr", "ocr"}}};

  HideHarness() {
    platform::WindowClass window_class;
    window_class.name = "VelquistHideTestWindow";
    window_class.procedure = platform::def_window_proc;
    (void)platform::register_class(window_class);
    for (const char* label : {"main", "translation", "ocr"}) {
      platform::CreateWindowParams params;
      params.class_name = "VelquistHideTestWindow";
      params.title = label;
      params.style = platform::ws::popup | platform::ws::visible;
      params.width = 300;
      params.height = 200;
      auto hwnd = platform::create_window_ex(params);
      EXPECT_TRUE(hwnd.has_value());
      (*app().state<cw::NativeWindowHandles>().by_label.lock())[label] = *hwnd;
    }
  }
  shell::App& app() { return *shell.app; }
  bool has_entry(std::string_view label) {
    auto entries = app().state<cw::WindowLifecycleStateMap>().entries.lock();
    return entries->find(label) != entries->end();
  }
};

TEST(GuardedHideBody, EachHideRaisesTheVersionAndTheWindowsOwnCounter) {
  HideHarness harness;
  shell::App& app = harness.app();
  auto& ocr_blur = app.state<cw::OcrBlurVersion>().value;
  auto& translation_blur = app.state<cw::TranslationBlurState>().blur_generation;
  app.state<cw::TranslationManageModeActive>().value.store(true);
  app.state<mwr::MainWindowRecoveryState>().set_main_window_shown(true);

  struct Case {
    std::string label;
    std::uint64_t version;
    std::uint64_t ocr_blur;
    std::uint64_t translation_blur;
  };
  const std::vector<Case> cases{{"ocr", 1, 1, 0},
                                {"ocr", 2, 2, 0},  // already hidden: still a new version
                                {"translation", 1, 2, 1},
                                {"main", 1, 2, 1}};
  for (const Case& given : cases) {
    SCOPED_TRACE(given.label);
    auto hidden = cw::hide_window_on_window_thread(app, given.label);
    ASSERT_TRUE(hidden) << hidden.error();
    EXPECT_EQ(core::Json(*hidden).dump(),
              fmt::format(R"({{"label":"{}","version":{},"intent":"hide"}})", given.label,
                          given.version));
    EXPECT_EQ(ocr_blur.load(), given.ocr_blur);
    EXPECT_EQ(translation_blur.load(), given.translation_blur);
    EXPECT_FALSE(platform::is_window_visible(*cw::window_handle(app, given.label)));
  }
  EXPECT_FALSE(app.state<cw::TranslationManageModeActive>().value.load());
  EXPECT_FALSE(app.state<mwr::MainWindowRecoveryState>().main_window_shown());
}

TEST(GuardedHideBody, ALabelWithoutAWindowChangesNothing) {
  HideHarness harness;
  auto hidden = cw::hide_window_on_window_thread(harness.app(), "region-translation-toolbar");
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error(), "Window 'region-translation-toolbar' not found");
  EXPECT_FALSE(harness.has_entry("region-translation-toolbar"));
}

}  // namespace
