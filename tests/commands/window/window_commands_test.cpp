// The window material and state commands through the router on the stand-in
// desktop: the backdrop mode, live tint, the light-window host's material
// and corners, the translation panel's pin (persisted in settings.json) and
// manage mode, and topmost with its blur counters.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/client_kv_store/store_entry_reader.h"
#include "src/platform/dwm.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/dwm_model.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/logger.h"
#include "src/window_behaviour/translation_pinned_restore.h"
#include "src/window_behaviour/window_chrome.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/window_material_state.h"
#include "tests/lib/router_test_support.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace cw = velquist_lib::commands::window;
namespace rl = velquist_lib::runtime_logging;
using platform::Hwnd;
using velquist_lib::testing::RouterHarness;

const awr::WindowsOsVersion win10{10, 0, 19045};
const awr::WindowsOsVersion win11{10, 0, 22631};

// The model desktop first: the router's windows are its windows.
using velquist_lib::testing::DesktopFirst;
using velquist_lib::testing::error_of;

struct WindowCommands : DesktopFirst {
  RouterHarness router{
      {{"main", "main"}, {"translation", "translation"}, {"capsule", "capsule"}, {"ocr", "ocr"}}};
  std::map<std::string, Hwnd> windows;

  explicit WindowCommands(std::optional<awr::WindowsOsVersion> version = win11,
                          awr::WindowsBackdropMode mode = awr::WindowsBackdropMode::acrylic,
                          std::vector<std::string> labels = {"main", "translation", "capsule",
                                                             "ocr"}) {
    auto& given = app().manage<cw::WindowMaterialOverride>();
    given.version = version;
    given.mode = mode;
    // The model answers as the Windows the decisions assume.
    if (version) {
      desktop->set_os_version(
          platform::standin::OsVersionSpec{version->major, version->minor, version->build});
    } else {
      desktop->set_os_version(std::nullopt);
    }
    platform::WindowClass window_class;
    window_class.name = "WindowCommandsTestWindow";
    window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                                platform::LParam l) {
      return platform::def_window_proc(hwnd, message, w, l);
    };
    EXPECT_TRUE(platform::register_class(window_class));
    for (const std::string& label : labels) {
      platform::CreateWindowParams params;
      params.class_name = window_class.name;
      params.title = label;
      params.style = platform::ws::popup | platform::ws::visible | platform::ws::caption |
                     platform::ws::thickframe;
      params.width = 400;
      params.height = 300;
      auto hwnd = platform::create_window_ex(params);
      EXPECT_TRUE(hwnd);
      windows[label] = *hwnd;
      app().state<cw::NativeWindowHandles>().by_label.lock()->emplace(label, *hwnd);
    }
  }

  shell::App& app() { return *router.shell.app; }
  platform::standin::DwmModel& dwm() { return platform::standin::dwm_model(desktop.desktop()); }
  core::Json call(std::string_view command, core::Json args = core::Json::object()) {
    return router.shell.call(command, std::move(args));
  }
  std::filesystem::path settings_path() {
    return router.folder.root() / "config" / "settings.json";
  }
  std::uint64_t blur_generation() {
    return app().state<cw::TranslationBlurState>().blur_generation.load();
  }
  std::uint64_t ocr_blur() { return app().state<cw::OcrBlurVersion>().value.load(); }
};

TEST(WindowMaterialCommands, BackdropModeAnswersTheProcessMode) {
  struct Case {
    awr::WindowsBackdropMode mode;
    const char* text;
  } cases[] = {{awr::WindowsBackdropMode::acrylic, "acrylic"},
               {awr::WindowsBackdropMode::solid, "solid"}};
  for (const Case& c : cases) {
    WindowCommands commands(win11, c.mode);
    auto answer = commands.call("get_windows_backdrop_mode");
    ASSERT_TRUE(answer.value("ok", false)) << answer;
    EXPECT_EQ(answer["value"], c.text);
  }
}

TEST(WindowMaterialCommands, LiveTintReachesTheWindowOrNamesTheMissingOne) {
  WindowCommands commands;
  auto unknown = commands.call("set_acrylic_tint",
                               {{"label", "settings"}, {"r", 1}, {"g", 2}, {"b", 3}, {"a", 4}});
  EXPECT_EQ(error_of(unknown), "window 'settings' not found");

  auto tinted = commands.call(
      "set_acrylic_tint", {{"label", "translation"}, {"r", 16}, {"g", 32}, {"b", 48}, {"a", 0}});
  ASSERT_TRUE(tinted.value("ok", false)) << tinted;
  EXPECT_TRUE(tinted["value"].is_null());
  EXPECT_EQ(commands.dwm().accent(commands.windows["translation"]),
            (platform::AccentPolicy{platform::accent_state::enable_acrylicblurbehind, 0,
                                    0x01302010u, 0}));

  // A refused accent does not fail the call; the page keeps going.
  commands.dwm().set_accent_call_available(false);
  auto refused = commands.call("set_acrylic_tint",
                               {{"label", "main"}, {"r", 0}, {"g", 0}, {"b", 0}, {"a", 200}});
  EXPECT_TRUE(refused.value("ok", false)) << refused;
}

TEST(WindowMaterialCommands, LightWindowHostMaterialCornersAndFlush) {
  struct Case {
    const char* name;
    std::optional<awr::WindowsOsVersion> version;
    awr::WindowsBackdropMode mode;
    bool material;
    const char* reply;
    std::optional<std::uint32_t> corner;  // none: never written
    std::uint64_t flushes;
    bool extended;
  };
  const Case cases[] = {
      {"acrylic on Windows 11", win11, awr::WindowsBackdropMode::acrylic, true, "acrylic",
       platform::dwmwcp::round, 1, true},
      {"effects off", win11, awr::WindowsBackdropMode::solid, true, "solid",
       platform::dwmwcp::round, 1, false},
      {"material off", win11, awr::WindowsBackdropMode::acrylic, false, "solid",
       platform::dwmwcp::default_, 0, false},
      {"Windows 10", win10, awr::WindowsBackdropMode::acrylic, true, "acrylic", std::nullopt, 1,
       true},
  };
  for (const Case& c : cases) {
    WindowCommands commands(c.version, c.mode);
    const Hwnd capsule = commands.windows["capsule"];
    auto answer = commands.call("set_light_window_host_visual_state",
                                {{"materialEnabled", c.material}, {"shadowEnabled", true}});
    ASSERT_TRUE(answer.value("ok", false)) << c.name << ": " << answer;
    EXPECT_EQ(answer["value"], c.reply) << c.name;
    EXPECT_EQ(commands.dwm().attribute(capsule, platform::dwmwa::window_corner_preference),
              c.corner)
        << c.name;
    if (c.corner) {
      EXPECT_EQ(commands.dwm().attribute(capsule, platform::dwmwa::border_color),
                platform::dwmwa_color_none)
          << c.name;
    }
    EXPECT_EQ(commands.dwm().flushes(), c.flushes) << c.name;
    const std::int32_t margin = c.extended ? -1 : 0;
    EXPECT_EQ(commands.dwm().frame_extension(capsule),
              (platform::DwmMargins{margin, margin, margin, margin}))
        << c.name;
  }
}

TEST(WindowMaterialCommands, LightWindowHostShadowIsOffOnWindows10Only) {
  struct Case {
    const char* name;
    std::optional<awr::WindowsOsVersion> version;
    bool requested;
    bool effective;
  };
  const Case cases[] = {
      {"Windows 11 with a shadow", win11, true, true},
      {"Windows 11 without", win11, false, false},
      {"Windows 10 clips it", win10, true, false},
      {"an unknown version keeps it", std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VQ_IN_OWN_PROCESS({
      static rl::testing::CapturingLogger logger;
      ASSERT_TRUE(rl::install_logger(logger));
      rl::set_max_log_level(rl::LogLevelFilter::trace);
      WindowCommands commands(c.version);
      commands.router.shell.page("capsule").set_native_window(commands.windows["capsule"].value);
      // The shadow's frame call is the first; its failure shows what was asked.
      commands.desktop->faults().fail_next("DwmExtendFrameIntoClientArea", 0x80004005u);
      auto answer = commands.call("set_light_window_host_visual_state",
                                  {{"materialEnabled", true}, {"shadowEnabled", c.requested}});
      ASSERT_TRUE(answer.value("ok", false)) << answer;
      EXPECT_EQ(answer["value"], "acrylic") << "a failed shadow does not fail the call";
      const std::string expected = fmt::format(
          "[light-window-host] event=native-shadow-apply outcome=degraded requested={} "
          "effective={} "
          "error=set the shadow of window capsule: 0x80004005",
          c.requested, c.effective);
      std::size_t found = 0;
      for (const auto& record : logger.records())
        found += record.message.find(expected) != std::string::npos ? 1 : 0;
      EXPECT_EQ(found, 1u) << expected;
      const std::int32_t all = -1;
      EXPECT_EQ(commands.dwm().frame_extension(commands.windows["capsule"]),
                (platform::DwmMargins{all, all, all, all}))
          << "the material's frame follows";
    });
  }
}

TEST(WindowMaterialCommands, LightWindowHostFailures) {
  {
    WindowCommands commands(win11, awr::WindowsBackdropMode::acrylic, {"main"});
    RouterHarness& router = commands.router;
    (void)router.shell.app->destroy_window("capsule");
    auto answer = commands.call("set_light_window_host_visual_state",
                                {{"materialEnabled", true}, {"shadowEnabled", true}});
    EXPECT_EQ(error_of(answer), "capsule window not found");
  }
  {
    // Acrylic refused: solid, and the call still answers.
    WindowCommands commands;
    commands.desktop->faults().fail_next("SetWindowCompositionAttribute", 0, 2);
    auto answer = commands.call("set_light_window_host_visual_state",
                                {{"materialEnabled", true}, {"shadowEnabled", false}});
    ASSERT_TRUE(answer.value("ok", false)) << answer;
    EXPECT_EQ(answer["value"], "solid");
    EXPECT_EQ(commands.dwm().frame_extension(commands.windows["capsule"]),
              (platform::DwmMargins{0, 0, 0, 0}));
  }
  {
    // A failed disable is the answer, yet the corners are still reset.
    WindowCommands commands;
    commands.desktop->faults().fail_next("SetWindowCompositionAttribute", 0);
    auto answer = commands.call("set_light_window_host_visual_state",
                                {{"materialEnabled", false}, {"shadowEnabled", false}});
    EXPECT_EQ(error_of(answer), "SetWindowCompositionAttribute rejected acrylic disable");
    EXPECT_EQ(commands.dwm().attribute(commands.windows["capsule"],
                                       platform::dwmwa::window_corner_preference),
              platform::dwmwcp::default_);
  }
}

TEST(WindowMaterialCommands, MiniDiagnosticAcrylicIsAlwaysRefused) {
  WindowCommands commands;
  for (bool enabled : {true, false}) {
    EXPECT_EQ(error_of(commands.call("set_mini_diagnostic_acrylic", {{"enabled", enabled}})),
              "Mini Acrylic diagnostics are only available in Windows development builds");
  }
}

TEST(WindowLook, NewCatalogueWindowsGetChromeMaterialAndTaskbarPolicy) {
  struct Case {
    const char* label;
    bool material;      // accent and frame extension
    bool skip_taskbar;  // tool window
  } cases[] = {{"main", true, false},
               {"translation", true, true},
               {"capsule", false, true},
               {"ocr", true, false}};
  for (const Case& c : cases) {
    WindowCommands commands(win11, awr::WindowsBackdropMode::acrylic);
    const Hwnd hwnd = commands.windows[c.label];
    cw::apply_catalogue_window_look(commands.app(), c.label);
    EXPECT_EQ(commands.dwm().attribute(hwnd, platform::dwmwa::window_corner_preference),
              platform::dwmwcp::round)
        << c.label;
    EXPECT_EQ(commands.dwm().accent(hwnd).has_value(), c.material) << c.label;
    EXPECT_EQ(commands.dwm().frame_extension(hwnd).has_value(), c.material) << c.label;
    const auto ex_style = static_cast<std::uint32_t>(
        platform::get_window_long_ptr(hwnd, platform::gwl::exstyle).value_or(0));
    EXPECT_EQ((ex_style & platform::ws_ex::toolwindow) != 0, c.skip_taskbar) << c.label;
  }
  WindowCommands commands;
  auto unknown = cw::apply_window_taskbar_policy(commands.app(), "settings");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "WebView window 'settings' is missing from ApplicationWindowCatalog");
}

TEST(WindowStateCommands, PinnedIsStoredPersistedAndRestored) {
  WindowCommands commands;
  EXPECT_EQ(commands.call("get_translation_pinned")["value"], false);
  const std::uint64_t before = commands.blur_generation();
  ASSERT_TRUE(commands.call("set_translation_pinned", {{"pinned", true}}).value("ok", false));
  EXPECT_EQ(commands.call("get_translation_pinned")["value"], true);
  EXPECT_GT(commands.blur_generation(), before) << "a pending blur-hide is decided again";

  auto stored = velquist_lib::client_kv_store::read_store_entry(commands.settings_path(),
                                                                "translationPinned");
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(stored->value);
  EXPECT_EQ(*stored->value, true);

  // The next start reads it back.
  WindowCommands restarted;
  cw::restore_translation_pinned(restarted.app(), commands.settings_path());
  EXPECT_EQ(restarted.call("get_translation_pinned")["value"], true);
}

TEST(WindowStateCommands, UnusableStoredPinLeavesThePanelUnpinned) {
  struct Case {
    const char* name;
    const char* file;  // settings.json's text; null: no file
  } cases[] = {
      {"no file", nullptr},
      {"not a boolean", R"({"translationPinned":"yes"})"},
      {"unreadable file", "{not json"},
  };
  for (const Case& c : cases) {
    WindowCommands commands;
    const std::filesystem::path path = commands.router.folder.root() / "restore" / "settings.json";
    std::filesystem::create_directories(path.parent_path());
    if (c.file) std::ofstream(path) << c.file;
    cw::restore_translation_pinned(commands.app(), path);
    EXPECT_EQ(commands.call("get_translation_pinned")["value"], false) << c.name;
  }
}

TEST(WindowStateCommands, AFailedSettingsWriteStillPins) {
  WindowCommands commands;
  auto& store =
      commands.app().state<velquist_lib::commands::client_kv_store::ClientKvStoreCommandContext>();
  store.store.inject_write_failure = [](platform::AtomicWriteStep) -> std::optional<core::OsError> {
    return core::OsError{28, "No space left on device"};
  };
  auto answer = commands.call("set_translation_pinned", {{"pinned", true}});
  EXPECT_TRUE(answer.value("ok", false)) << answer;
  EXPECT_EQ(commands.call("get_translation_pinned")["value"], true);
  EXPECT_FALSE(std::filesystem::exists(commands.settings_path()));
}

TEST(WindowStateCommands, ManageModeIsStoredAndNotPersisted) {
  WindowCommands commands;
  const std::uint64_t before = commands.blur_generation();
  ASSERT_TRUE(
      commands.call("set_translation_manage_mode_active", {{"active", true}}).value("ok", false));
  EXPECT_TRUE(commands.app().state<cw::TranslationManageModeActive>().value.load());
  EXPECT_EQ(commands.blur_generation(), before + 1);
  EXPECT_FALSE(std::filesystem::exists(commands.settings_path()));
}

TEST(WindowStateCommands, TopmostMovesTheBandAndTheBlurCountersOfItsLabel) {
  struct Case {
    const char* label;
    std::uint64_t blur_steps;
    std::uint64_t ocr_steps;
  } cases[] = {{"translation", 2, 0}, {"ocr", 0, 1}, {"capsule", 0, 0}};
  for (const Case& c : cases) {
    WindowCommands commands;
    const std::uint64_t blur = commands.blur_generation();
    const std::uint64_t ocr = commands.ocr_blur();
    auto answer = commands.call("set_window_topmost", {{"label", c.label}, {"topmost", true}});
    ASSERT_TRUE(answer.value("ok", false)) << c.label << ": " << answer;
    const auto ex_style = static_cast<std::uint32_t>(
        platform::get_window_long_ptr(commands.windows[c.label], platform::gwl::exstyle)
            .value_or(0));
    EXPECT_NE(ex_style & platform::ws_ex::topmost, 0u) << c.label;
    EXPECT_EQ(commands.blur_generation(), blur + c.blur_steps) << c.label;
    EXPECT_EQ(commands.ocr_blur(), ocr + c.ocr_steps) << c.label;
    ASSERT_TRUE(commands.call("set_window_topmost", {{"label", c.label}, {"topmost", false}})
                    .value("ok", false));
    EXPECT_EQ(platform::get_window_long_ptr(commands.windows[c.label], platform::gwl::exstyle)
                      .value_or(0) &
                  platform::ws_ex::topmost,
              0)
        << c.label;
  }
  WindowCommands commands;
  const std::uint64_t blur = commands.blur_generation();
  EXPECT_EQ(
      error_of(commands.call("set_window_topmost", {{"label", "settings"}, {"topmost", true}})),
      "Window 'settings' not found");
  EXPECT_EQ(commands.blur_generation(), blur);
}

}  // namespace

namespace {

TEST(WindowStateCommands, ShowMainWindowRevealsItAndAnswersItsLifecycle) {
  WindowCommands commands;
  const Hwnd main = commands.windows["main"];
  ASSERT_TRUE(commands.app().hide_window("main"));
  platform::show_window(main, platform::sw::hide);
  ASSERT_TRUE(platform::set_foreground_window(commands.windows["translation"]));

  auto first = commands.call("show_main_window");
  ASSERT_TRUE(first.value("ok", false)) << first;
  EXPECT_EQ(first["value"].size(), 3u) << first;
  EXPECT_EQ(first["value"]["label"], "main");
  EXPECT_EQ(first["value"]["version"], 1);
  EXPECT_EQ(first["value"]["intent"], "show");
  EXPECT_TRUE(platform::is_window_visible(main));
  EXPECT_EQ(platform::get_foreground_window(), main);
  EXPECT_TRUE(commands.app().window("main")->visible);
  auto published = cw::read_window_lifecycle_state(commands.app(), "main");
  EXPECT_EQ(published.lifecycle_version, 1u);
  EXPECT_FALSE(published.hiding);

  auto second = commands.call("show_main_window", {{"intent", "global_shortcut"}});
  ASSERT_TRUE(second.value("ok", false)) << second;
  EXPECT_EQ(second["value"]["version"], 2);

  auto unknown = commands.call("show_main_window", {{"intent", "teleport"}});
  EXPECT_FALSE(unknown.value("ok", true)) << unknown;
  EXPECT_NE(error_of(unknown).find("teleport"), std::string::npos) << unknown;
}

}  // namespace
