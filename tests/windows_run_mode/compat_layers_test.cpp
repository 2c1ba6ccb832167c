// The compatibility layers that ask for elevation: the layer text's rule, and
// the per-executable layers of the user's and the machine's registry on the
// stand-in's registry store.
#include "src/windows_run_mode/compat_layers.h"

#include <gtest/gtest.h>

#include <string>

#include "src/core/clock.h"
#include "src/platform/environment.h"
#include "src/platform/standin/desktop/desktop.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using test_support::ScopedVariable;

constexpr const char* layers_key =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
const std::string executable = "C:\\Program Files\\Vel Quist\\velquist.exe";

TEST(CompatLayers, ElevatingLayersAreFoundAtWhiteSpaceInAnyCaseAfterTildes) {
  struct Case {
    const char* layers;
    bool elevates;
  };
  const Case cases[] = {
      {"~ RUNASADMIN", true},
      {"highdpiaware runashighest", true},
      {"WinXPSp3", true},
      {"~~RunAsAdmin", true},
      {"\tHIGHDPIAWARE\n  RUNASADMIN  ", true},
      {"HIGHDPIAWARE\xC2\xA0RUNASADMIN", true},  // a no-break space separates too
      {"RUNASINVOKER", false},
      {"", false},
      {"   ", false},
      {"XRUNASADMIN RUNASADMINX", false},
      {"RUNAS-ADMIN", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrm::compat_layers_request_elevation(c.layers), c.elevates) << '"' << c.layers << '"';
  }
}

class CompatLayerRegistry : public ::testing::Test {
 protected:
  void write(platform::Hkey root, const platform::RegistryValue& value) {
    auto key = platform::reg_create_key_ex(root, layers_key, platform::key_access::all_access);
    ASSERT_TRUE(key);
    ASSERT_TRUE(platform::reg_set_value_ex(key->key, executable, value));
    (void)platform::reg_close_key(key->key);
  }

  test_support::TempFolder root_{"velquist-compat-layers-"};
  ScopedVariable standin_root_{"VELQUIST_STANDIN_ROOT", root_.path().string()};
  core::ManualClock clock_;
  platform::standin::DesktopScope desktop_{clock_};
};

TEST_F(CompatLayerRegistry, TheExecutablesLayersAreReadUnderEachRootApart) {
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_current_user, executable), "absent")
      << "no layers key";
  write(platform::hkey_local_machine, platform::registry_string("HIGHDPIAWARE"));
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_local_machine, executable), "absent");
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_local_machine, "C:\\other.exe"),
            "absent")
      << "another program's value only";
  write(platform::hkey_current_user, platform::registry_string("~ RUNASADMIN"));
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_current_user, executable), "present");
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_local_machine, executable), "absent")
      << "the user's value is not the machine's";
  write(platform::hkey_local_machine,
        platform::RegistryValue{platform::reg_type::dword, {1, 0, 0, 0}});
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_local_machine, executable),
            "unavailable")
      << "not a string value";
}

TEST_F(CompatLayerRegistry, ARegistryThatCannotBeReadIsUnavailable) {
  write(platform::hkey_current_user, platform::registry_string("RUNASADMIN"));
  desktop_->faults().fail_next("RegOpenKeyExW", platform::error_code::access_denied);
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_current_user, executable),
            "unavailable");
  desktop_->faults().fail_next("RegQueryValueExW", platform::error_code::access_denied);
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_current_user, executable),
            "unavailable");
  desktop_->faults().fail_next("RegQueryValueExW", platform::error_code::file_not_found);
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_current_user, executable), "absent");
  EXPECT_EQ(wrm::probe_compat_layer_elevation(platform::hkey_current_user, executable), "present");
}

TEST(CompatLayerEnvironment, OnlyAnElevatingLayerInTheEnvironmentIsPresent) {
  {
    const ScopedVariable layers("__COMPAT_LAYER", std::nullopt);
    EXPECT_EQ(wrm::environment_compat_elevation(), "absent");
  }
  {
    const ScopedVariable layers("__COMPAT_LAYER", "HighDpiAware RunAsInvoker");
    EXPECT_EQ(wrm::environment_compat_elevation(), "absent");
  }
  {
    const ScopedVariable layers("__COMPAT_LAYER", "~ RunAsHighest");
    EXPECT_EQ(wrm::environment_compat_elevation(), "present");
  }
}

}  // namespace
