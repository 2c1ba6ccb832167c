// The compatibility chrome and the acrylic material applied to model windows
// on the stand-in desktop: styles with their frame refresh, Windows 11's
// attributes, Windows 10's rounded region and its cache, the material's
// accent and frame extension, and the injected faults of each call.
#include "src/application_window_runtime/windows_compat_chrome_apply.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/application_window_runtime/window_material.h"
#include "src/application_window_runtime/windows_os_version.h"
#include "src/core/clock.h"
#include "src/platform/dwm.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/dwm_model.h"
#include "src/platform/standin/desktop/os_info_model.h"
#include "src/platform/window_region.h"
#include "src/platform/windowing.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace ws = platform::ws;
namespace ws_ex = platform::ws_ex;
using platform::Hwnd;

const awr::WindowsOsVersion win10_22h2{10, 0, 19045};
const awr::WindowsOsVersion win11_23h2{10, 0, 22631};

constexpr std::uint32_t framed_style = ws::popup | ws::visible | ws::caption | ws::thickframe |
                                       ws::sysmenu | ws::minimizebox | ws::maximizebox;

struct ChromeDesk {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  awr::WindowRegionCache regions;

  explicit ChromeDesk(std::optional<awr::WindowsOsVersion> version) : version_(version) {
    if (version) {
      desktop->set_os_version(
          platform::standin::OsVersionSpec{version->major, version->minor, version->build});
    } else {
      desktop->set_os_version(std::nullopt);
    }
    platform::WindowClass window_class;
    window_class.name = "ChromeTestWindow";
    window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                                platform::LParam l) {
      return platform::def_window_proc(hwnd, message, w, l);
    };
    EXPECT_TRUE(platform::register_class(window_class));
  }

  awr::ChromeEnvironment environment() { return {version_, &regions}; }

  Hwnd window(std::uint32_t style = framed_style,
              std::uint32_t ex_style = ws_ex::appwindow | ws_ex::windowedge) {
    platform::CreateWindowParams params;
    params.class_name = "ChromeTestWindow";
    params.style = style;
    params.ex_style = ex_style;
    params.x = 100;
    params.y = 100;
    params.width = 400;
    params.height = 300;
    auto hwnd = platform::create_window_ex(params);
    EXPECT_TRUE(hwnd);
    return hwnd.value_or(platform::null_hwnd);
  }

  platform::standin::DwmModel& dwm() { return platform::standin::dwm_model(desktop.desktop()); }
  std::uint64_t calls(std::string_view call) { return desktop->faults().calls(call); }

 private:
  std::optional<awr::WindowsOsVersion> version_;
};

std::uint32_t style_of(Hwnd hwnd) {
  return static_cast<std::uint32_t>(
      platform::get_window_long_ptr(hwnd, platform::gwl::style).value_or(0));
}
std::uint32_t ex_style_of(Hwnd hwnd) {
  return static_cast<std::uint32_t>(
      platform::get_window_long_ptr(hwnd, platform::gwl::exstyle).value_or(0));
}

TEST(WindowsCompatChromeApply, WindowsTenMainWindowLosesCaptionAndGetsARoundedRegion) {
  ChromeDesk desk(win10_22h2);
  const Hwnd main = desk.window();
  awr::apply_dwm_window_attributes(desk.environment(), "main", main);
  EXPECT_EQ(style_of(main) & ws::caption, 0u);
  EXPECT_EQ(ex_style_of(main) & ws_ex::windowedge, 0u);
  const std::uint32_t kept = ws::sysmenu | ws::minimizebox | ws::maximizebox;
  EXPECT_EQ(style_of(main) & kept, kept);
  EXPECT_EQ(desk.regions.find(main), (awr::AppliedWindowRegion{400, 300, 8}));
  auto region = platform::get_window_rgn(main);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->rects, platform::create_round_rect_rgn({0, 0, 401, 301}, 16, 16)->rects);
  EXPECT_FALSE(desk.dwm().attribute(main, platform::dwmwa::window_corner_preference));

  // Maximised: no region; restored: the region again.
  platform::show_window(main, platform::sw::showmaximized);
  awr::apply_rounded_window_region(desk.environment(), "main", main);
  EXPECT_FALSE(platform::get_window_rgn(main));
  EXPECT_FALSE(desk.regions.find(main));
  platform::show_window(main, platform::sw::restore);
  awr::apply_rounded_window_region(desk.environment(), "main", main);
  EXPECT_TRUE(platform::get_window_rgn(main));
}

TEST(WindowsCompatChromeApply, AnUnchangedWindowIsNotGivenANewRegionNorANewFrame) {
  ChromeDesk desk(win10_22h2);
  const Hwnd main = desk.window();
  awr::apply_dwm_window_attributes(desk.environment(), "main", main);
  const std::uint64_t regions = desk.calls("SetWindowRgn");
  const std::uint64_t refreshes = desk.calls("SetWindowPos");
  awr::apply_dwm_window_attributes(desk.environment(), "main", main);
  EXPECT_EQ(desk.calls("SetWindowRgn"), regions);
  EXPECT_EQ(desk.calls("SetWindowPos"), refreshes);

  // A new size is a new region.
  ASSERT_TRUE(platform::set_window_pos(main, platform::null_hwnd, 0, 0, 500, 320,
                                       platform::swp::nomove | platform::swp::nozorder));
  awr::apply_rounded_window_region(desk.environment(), "main", main);
  EXPECT_EQ(desk.calls("SetWindowRgn"), regions + 1);
  EXPECT_EQ(desk.regions.find(main), (awr::AppliedWindowRegion{500, 320, 8}));
}

TEST(WindowsCompatChromeApply, WindowsElevenWritesCornerAndBorderAndClearsAnOldRegion) {
  ChromeDesk desk(win11_23h2);
  const Hwnd translation = desk.window();
  // A region from before (say, the window was made on a Windows 10 decision).
  awr::ChromeEnvironment before{win10_22h2, &desk.regions};
  awr::apply_rounded_window_region(before, "translation", translation);
  ASSERT_TRUE(platform::get_window_rgn(translation));

  awr::apply_dwm_window_attributes(desk.environment(), "translation", translation);
  EXPECT_EQ(desk.dwm().attribute(translation, platform::dwmwa::window_corner_preference),
            platform::dwmwcp::round);
  EXPECT_EQ(desk.dwm().attribute(translation, platform::dwmwa::border_color),
            platform::dwmwa_color_none);
  EXPECT_FALSE(platform::get_window_rgn(translation));
  // No frame actions: none of the three boxes; the caption stays.
  EXPECT_EQ(style_of(translation) & (ws::sysmenu | ws::minimizebox | ws::maximizebox), 0u);
  EXPECT_EQ(style_of(translation) & ws::caption, ws::caption);
}

TEST(WindowsCompatChromeApply, WindowsWithoutChromeOrWithoutAVersionGetNoAttribute) {
  struct Case {
    const char* name;
    std::optional<awr::WindowsOsVersion> version;
    const char* label;
  };
  const Case cases[] = {
      {"version unreadable", std::nullopt, "main"},
      {"toolbar", win11_23h2, "region-translation-toolbar"},
      {"unknown label", win10_22h2, "settings"},
  };
  for (const Case& c : cases) {
    ChromeDesk desk(c.version);
    const Hwnd hwnd = desk.window();
    const std::uint64_t regions = desk.calls("SetWindowRgn");
    awr::apply_dwm_window_attributes(desk.environment(), c.label, hwnd);
    EXPECT_FALSE(desk.dwm().attribute(hwnd, platform::dwmwa::window_corner_preference)) << c.name;
    EXPECT_FALSE(desk.dwm().attribute(hwnd, platform::dwmwa::border_color)) << c.name;
    EXPECT_EQ(desk.calls("DwmSetWindowAttribute"), 0u) << c.name;
    // Clearing a region the window never had issues no call.
    EXPECT_EQ(desk.calls("SetWindowRgn"), regions) << c.name;
    EXPECT_EQ(style_of(hwnd), framed_style) << c.name;
  }
}

TEST(WindowsCompatChromeApply, InjectedFaultsLeaveTheRestApplied) {
  {
    ChromeDesk desk(win11_23h2);
    const Hwnd main = desk.window();
    desk.desktop->faults().fail_next("DwmSetWindowAttribute",
                                     static_cast<std::uint32_t>(platform::hresult::e_fail));
    awr::apply_dwm_window_attributes(desk.environment(), "main", main);
    EXPECT_FALSE(desk.dwm().attribute(main, platform::dwmwa::window_corner_preference))
        << "corner refused";
    EXPECT_EQ(desk.dwm().attribute(main, platform::dwmwa::border_color), platform::dwmwa_color_none)
        << "the border is still written";
  }
  {
    ChromeDesk desk(win10_22h2);
    const Hwnd main = desk.window();
    desk.desktop->faults().fail_next("SetWindowRgn", platform::error_code::invalid_window_handle);
    awr::apply_dwm_window_attributes(desk.environment(), "main", main);
    EXPECT_FALSE(desk.regions.find(main)) << "a refused region is not remembered";
    awr::apply_rounded_window_region(desk.environment(), "main", main);
    EXPECT_TRUE(platform::get_window_rgn(main)) << "the next message tries again";
  }
  {
    ChromeDesk desk(win10_22h2);
    const Hwnd main = desk.window();
    desk.desktop->set_style_writes_refused(main, true);
    const std::uint64_t refreshes = desk.calls("SetWindowPos");
    awr::refresh_window_chrome_frame(desk.environment(), "main", main);
    EXPECT_EQ(style_of(main), framed_style) << "the system kept the old styles";
    EXPECT_EQ(desk.calls("SetWindowPos"), refreshes + 1) << "the frame is refreshed all the same";
  }
}

TEST(WindowsCompatChromeApply, DwmFailureTextNamesAttributeBuildAndError) {
  EXPECT_EQ(
      awr::describe_dwm_attribute_failure(33, platform::hresult::e_invalidarg, win10_22h2),
      "attr=DWMWINDOWATTRIBUTE(33) build=19045 error=The parameter is incorrect. (0x80070057)");
  EXPECT_EQ(awr::describe_dwm_attribute_failure(34, platform::hresult::e_fail, std::nullopt),
            "attr=DWMWINDOWATTRIBUTE(34) build=unknown error=Unspecified error (0x80004005)");
}

TEST(WindowsCompatChromeApply, RoundedRegionCoversTheWindowWithCutCorners) {
  // As the product asks for it: one pixel past the window, the outline being outside.
  auto region = platform::create_round_rect_rgn({0, 0, 41, 31}, 16, 16);
  ASSERT_TRUE(region);
  auto covered = [&](std::int32_t x, std::int32_t y) {
    for (const platform::Rect& r : region->rects) {
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    }
    return false;
  };
  struct Case {
    std::int32_t x, y;
    bool inside;
  } cases[] = {{0, 0, false}, {39, 0, false}, {0, 29, false},  {39, 29, false},
               {20, 0, true}, {0, 15, true},  {39, 15, true},  {20, 29, true},
               {8, 8, true},  {1, 1, false},  {40, 15, false}, {20, 30, false}};
  for (const Case& c : cases) EXPECT_EQ(covered(c.x, c.y), c.inside) << c.x << "," << c.y;
  EXPECT_TRUE(platform::create_round_rect_rgn({0, 0, 1, 31}, 16, 16)->rects.empty());
}

TEST(WindowsCompatChromeApply, ARegionThatCannotBeMadeIsLoggedAndNotApplied) {
  VQ_IN_OWN_PROCESS({
    static velquist_lib::runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(velquist_lib::runtime_logging::install_logger(logger));
    velquist_lib::runtime_logging::set_max_log_level(
        velquist_lib::runtime_logging::LogLevelFilter::trace);
    ChromeDesk desk(win10_22h2);
    const Hwnd main = desk.window();
    desk.desktop->faults().fail_next("CreateRoundRectRgn", platform::error_code::not_enough_memory);
    const std::uint64_t regions = desk.calls("SetWindowRgn");
    awr::apply_rounded_window_region(desk.environment(), "main", main);
    EXPECT_EQ(desk.calls("SetWindowRgn"), regions);
    EXPECT_FALSE(platform::get_window_rgn(main));
    EXPECT_FALSE(desk.regions.find(main));
    const std::string wanted =
        "semanticKind=degraded [windows-compat] main CreateRoundRectRgn "
        "failed size=400x300 radius=8 error=WIN32_ERROR(8)";
    const auto records = logger.records();
    EXPECT_TRUE(std::ranges::any_of(records, [&](const auto& r) { return r.message == wanted; }))
        << "no line " << wanted;
    // The next try makes it.
    awr::apply_rounded_window_region(desk.environment(), "main", main);
    EXPECT_TRUE(platform::get_window_rgn(main));
  });
}

struct MaterialDesk : ChromeDesk {
  MaterialDesk() : ChromeDesk(win11_23h2) {}
};

TEST(WindowMaterial, SolidModeDisablesTheAccentAndStillExtendsTheFrame) {
  MaterialDesk desk;
  const Hwnd main = desk.window();
  auto applied =
      awr::apply_window_vibrancy(desk.environment(), awr::WindowsBackdropMode::solid, "main", main);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(desk.dwm().accent(main), platform::AccentPolicy{});
  EXPECT_EQ(desk.dwm().frame_extension(main), (platform::DwmMargins{-1, -1, -1, -1}));
  EXPECT_EQ(desk.dwm().attribute(main, platform::dwmwa::window_corner_preference),
            platform::dwmwcp::round);
}

TEST(WindowMaterial, AcrylicModeSendsTheTintedAccent) {
  MaterialDesk desk;
  const Hwnd main = desk.window();
  ASSERT_TRUE(awr::apply_window_vibrancy(desk.environment(), awr::WindowsBackdropMode::acrylic,
                                         "main", main));
  EXPECT_EQ(desk.dwm().accent(main),
            (platform::AccentPolicy{platform::accent_state::enable_acrylicblurbehind, 0,
                                    0x01000000u, 0}));
  struct Case {
    awr::AcrylicTint tint;
    std::uint32_t gradient;
  } cases[] = {{{0, 0, 0, 0}, 0x01000000u},
               {{0x10, 0x20, 0x30, 200}, 0xC8302010u},
               {{255, 0, 0, 1}, 0x010000FFu}};
  for (const Case& c : cases)
    EXPECT_EQ(awr::acrylic_gradient_color(c.tint), c.gradient) << c.gradient;
}

TEST(WindowMaterial, FailuresAreCollectedInOrder) {
  MaterialDesk desk;
  const Hwnd main = desk.window();
  struct Case {
    const char* name;
    bool accent_call;
    bool refuse;
    bool frame_fails;
    awr::WindowsBackdropMode mode;
    std::string error;  // empty: success
  };
  const std::string frame = "set DWM frame extension extended=true: 0x80263001";
  const Case cases[] = {
      {"refused and frame", true, true, true, awr::WindowsBackdropMode::acrylic,
       "SetWindowCompositionAttribute rejected acrylic; " + frame},
      {"call missing", false, false, false, awr::WindowsBackdropMode::acrylic,
       "SetWindowCompositionAttribute is unavailable"},
      {"solid with call missing", false, false, false, awr::WindowsBackdropMode::solid, ""},
  };
  for (const Case& c : cases) {
    desk.dwm().set_accent_call_available(c.accent_call);
    // The first call (the disabled accent) goes through; the acrylic one is refused.
    if (c.refuse) desk.desktop->faults().fail_next("SetWindowCompositionAttribute", 0, 2);
    if (c.frame_fails) {
      desk.desktop->faults().fail_next(
          "DwmExtendFrameIntoClientArea",
          static_cast<std::uint32_t>(platform::hresult::dwm_e_compositiondisabled));
    }
    auto applied = awr::apply_window_vibrancy(desk.environment(), c.mode, "main", main);
    if (c.error.empty()) {
      EXPECT_TRUE(applied) << c.name << ": " << applied.error();
    } else {
      ASSERT_FALSE(applied) << c.name;
      EXPECT_EQ(applied.error(), c.error) << c.name;
    }
    desk.desktop->faults().clear_all();
  }
}

TEST(WindowMaterial, BackdropModeFollowsTheTransparencySetting) {
  struct Case {
    const char* name;
    bool effects;
    bool unreadable;
    awr::WindowsBackdropMode mode;
  } cases[] = {
      {"effects on", true, false, awr::WindowsBackdropMode::acrylic},
      {"effects off", false, false, awr::WindowsBackdropMode::solid},
      {"settings unavailable", false, true, awr::WindowsBackdropMode::acrylic},
  };
  for (const Case& c : cases) {
    MaterialDesk desk;
    platform::standin::os_info_model(desk.desktop.desktop())
        .set_advanced_effects_enabled(c.effects);
    if (c.unreadable) {
      desk.desktop->faults().fail_next(
          "UISettings", static_cast<std::uint32_t>(platform::hresult::e_nointerface));
    }
    EXPECT_EQ(awr::read_windows_backdrop_mode(), c.mode) << c.name;
    EXPECT_EQ(awr::windows_backdrop_mode_text(c.mode),
              c.mode == awr::WindowsBackdropMode::solid ? "solid" : "acrylic");
  }
}

TEST(WindowsOsVersionRead, AnswersTheModelsVersionOrNone) {
  {
    ChromeDesk desk(win10_22h2);
    auto version = awr::read_windows_os_version();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->build, 19045u);
    EXPECT_TRUE(awr::is_windows_10(version));
    EXPECT_FALSE(awr::is_windows_10(win11_23h2));
  }
  {
    ChromeDesk desk(win11_23h2);
    desk.desktop->faults().fail_next("RtlGetVersion", 0);
    EXPECT_FALSE(awr::read_windows_os_version());
  }
}

}  // namespace
