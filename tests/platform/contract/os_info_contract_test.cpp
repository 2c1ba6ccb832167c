// What the system says of itself: the version as RtlGetVersion gives it (or
// its absence), and the UI settings the chrome follows, with their failures.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/platform/os_info.h"
#include "tests/platform/contract/contract_desktop.h"
#if VELQUIST_CONTRACT_MODEL
#include "src/platform/standin/desktop/os_info_model.h"
#endif

namespace {

using platform::OsVersion;

#if VELQUIST_CONTRACT_MODEL
using platform::standin::OsVersionSpec;

TEST(OsInfoContract, VersionIsTheRecordOrAbsent) {
  struct Case {
    const char* name;
    std::optional<OsVersionSpec> model;
    std::optional<std::uint32_t> fault_status;
    std::optional<OsVersion> expected;
    std::int32_t expected_status;
  };
  const Case cases[] = {
      {"Windows 10 22H2", OsVersionSpec{10, 0, 19045}, std::nullopt, OsVersion{10, 0, 19045}, 0},
      {"Windows 11 21H2", OsVersionSpec{10, 0, 22000}, std::nullopt, OsVersion{10, 0, 22000}, 0},
      {"Windows 11 22H2", OsVersionSpec{10, 0, 22621}, std::nullopt, OsVersion{10, 0, 22621}, 0},
      {"the call is missing", std::nullopt, std::nullopt, std::nullopt,
       platform::status_procedure_not_found},
      {"the call answers another status", OsVersionSpec{10, 0, 22621}, 0xC0000001u, std::nullopt,
       static_cast<std::int32_t>(0xC0000001u)},
  };
  for (const Case& c : cases) {
    contract::ContractDesktop desktop;
    desktop.model().set_os_version(c.model);
    if (c.fault_status) desktop.model().faults().fail_next("RtlGetVersion", *c.fault_status);
    auto version = platform::rtl_get_version();
    if (c.expected) {
      ASSERT_TRUE(version) << c.name;
      EXPECT_EQ(*version, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(version) << c.name;
      EXPECT_EQ(version.error(), c.expected_status) << c.name;
    }
  }
}

TEST(OsInfoContract, TransparencyEffectsFollowTheUsersSwitchOrFailWithTheHResult) {
  struct Case {
    const char* name;
    bool enabled;
    const char* fault_call;  // null: none
    platform::HResult expected_error;
  };
  const Case cases[] = {
      {"switched on", true, nullptr, 0},
      {"switched off", false, nullptr, 0},
      {"UISettings cannot be activated", true, "UISettings",
       static_cast<platform::HResult>(0x80040154u)},
      {"the read fails", true, "UISettings.AdvancedEffectsEnabled",
       platform::hresult::e_nointerface},
  };
  for (const Case& c : cases) {
    contract::ContractDesktop desktop;
    platform::standin::os_info_model(desktop.model()).set_advanced_effects_enabled(c.enabled);
    if (c.fault_call)
      desktop.model().faults().fail_next(c.fault_call,
                                         static_cast<std::uint32_t>(c.expected_error));
    auto enabled = platform::ui_advanced_effects_enabled();
    if (c.fault_call) {
      ASSERT_FALSE(enabled) << c.name;
      EXPECT_EQ(enabled.error(), c.expected_error) << c.name;
    } else {
      ASSERT_TRUE(enabled) << c.name;
      EXPECT_EQ(*enabled, c.enabled) << c.name;
    }
  }
}

TEST(OsInfoContract, AccentColourIsOpaqueArgb) {
  contract::ContractDesktop desktop;
  EXPECT_EQ(platform::ui_accent_color().value_or(0),
            platform::standin::OsInfoModel::default_accent_argb);
  platform::standin::os_info_model(desktop.model()).set_accent_argb(0xFFC42B1Cu);
  EXPECT_EQ(platform::ui_accent_color().value_or(0), 0xFFC42B1Cu);
  desktop.model().faults().fail_next("UISettings.GetColorValue", 0x80004005u);
  auto failed = platform::ui_accent_color();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), platform::hresult::e_fail);
}

// The app mode shows in the text colour: white in dark mode, black in light.
TEST(OsInfoContract, ForegroundColourFollowsTheAppMode) {
  contract::ContractDesktop desktop;
  auto& os = platform::standin::os_info_model(desktop.model());
  EXPECT_EQ(platform::ui_foreground_color().value_or(0), 0xFF000000u);
  os.set_dark_app_mode(true);
  EXPECT_EQ(platform::ui_foreground_color().value_or(0), 0xFFFFFFFFu);
  desktop.model().faults().fail_next("UISettings.GetColorValue", 0x80004005u);
  auto failed = platform::ui_foreground_color();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), platform::hresult::e_fail);
}

#else

// The system cannot be made another Windows, lose the call or fail it: what it
// says of itself is checked, the rest of each table stays with the model.
TEST(OsInfoContract, VersionIsTheRecordOrAbsent) {
  auto version = platform::rtl_get_version();
  ASSERT_TRUE(version) << "status " << version.error();
  EXPECT_EQ(version->major, 10u);
  EXPECT_EQ(version->minor, 0u);
  // Windows 10's first build; Windows 11 keeps the major version 10.
  EXPECT_GE(version->build, 10240u);
  // Other versions, the missing call and a failing status are scripted through the model only.
}

// Wine 8 registers no Windows.UI.ViewManagement.UISettings: activating it answers
// REGDB_E_CLASSNOTREG.
TEST(OsInfoContract, TransparencyEffectsFollowTheUsersSwitchOrFailWithTheHResult) {
  auto enabled = platform::ui_advanced_effects_enabled();
  if (!enabled && enabled.error() == static_cast<platform::HResult>(0x80040154u)) {
    CONTRACT_SKIP_UNDER_WINE("UISettings is not registered (REGDB_E_CLASSNOTREG)");
  }
  // The user's switch and the failures are set through the model only.
  ASSERT_TRUE(enabled) << std::hex << enabled.error();
}

TEST(OsInfoContract, AccentColourIsOpaqueArgb) {
  auto accent = platform::ui_accent_color();
  if (!accent && accent.error() == static_cast<platform::HResult>(0x80040154u)) {
    CONTRACT_SKIP_UNDER_WINE("UISettings is not registered (REGDB_E_CLASSNOTREG)");
  }
  ASSERT_TRUE(accent) << std::hex << accent.error();
  EXPECT_EQ(*accent >> 24, 0xFFu);
}

TEST(OsInfoContract, ForegroundColourFollowsTheAppMode) {
  auto foreground = platform::ui_foreground_color();
  if (!foreground && foreground.error() == static_cast<platform::HResult>(0x80040154u)) {
    CONTRACT_SKIP_UNDER_WINE("UISettings is not registered (REGDB_E_CLASSNOTREG)");
  }
  ASSERT_TRUE(foreground) << std::hex << foreground.error();
  // The system's text colour is white or black, whichever mode the user picked.
  EXPECT_TRUE(*foreground == 0xFFFFFFFFu || *foreground == 0xFF000000u) << std::hex << *foreground;
}

#endif

}  // namespace
