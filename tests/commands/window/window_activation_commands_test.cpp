// activate_window on the stand-in desktop: the capsule is opened for keyboard
// use only while its activation holds; a refused one closes its boundary
// again and says why, while other windows take a refusal silently.
#include <gtest/gtest.h>

#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/platform/standin/desktop/faults.h"
#include "src/platform/windowing.h"
#include "tests/commands/window/light_window_test_harness.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
using velquist_lib::testing::error_of;
using velquist_lib::testing::LightWindowCommands;
using velquist_lib::testing::LightWindowStart;
using velquist_lib::testing::ok;

TEST(WindowActivationCommands, TheCapsuleStaysOpenForKeysOnlyWhenItBecameForeground) {
  enum class Refusal { none, refused, refused_but_forward };
  struct Case {
    const char* name;
    const char* label;
    Refusal refusal;
    const char* error;  // none: null
    bool opened_after;  // the capsule's keyboard opening
    bool foreground_after;
  };
  const Case cases[] = {
      {"the capsule comes forward", "capsule", Refusal::none, nullptr, true, true},
      {"Windows refuses the capsule: rolled back", "capsule", Refusal::refused,
       "SetForegroundWindow was rejected by Windows", false, false},
      {"refused, yet the capsule came forward", "capsule", Refusal::refused_but_forward, nullptr,
       true, true},
      {"another window refused: no error, no opening", "translation", Refusal::refused, nullptr,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LightWindowCommands commands(LightWindowStart{.light_windows_visible = true});
    ASSERT_TRUE(platform::set_foreground_window(commands.windows.at("main")));
    auto& boundary = commands.app().state<awr::CapsuleFocusBoundary>();
    if (c.refusal == Refusal::refused)
      commands.desktop->faults().fail_next("SetForegroundWindow", 0);
    if (c.refusal == Refusal::refused_but_forward)
      commands.desktop->faults().null_next("SetForegroundWindow");

    auto answer = commands.call("activate_window", {{"label", c.label}});
    if (c.error == nullptr) {
      ASSERT_TRUE(ok(answer)) << answer;
      EXPECT_TRUE(answer["value"].is_null());
    } else {
      EXPECT_EQ(error_of(answer), c.error);
    }
    EXPECT_EQ(boundary.keyboard_activation_allowed(), c.opened_after);
    EXPECT_EQ(platform::get_foreground_window() == commands.windows.at(c.label),
              c.foreground_after);
    if (std::string_view(c.label) == "capsule") {
      // Open or closed again, the boundary guards the capsule.
      EXPECT_EQ(boundary.root(), commands.windows.at("capsule"));
    }
  }
}

TEST(WindowActivationCommands, ArgumentsAndUnknownWindowsAreRefused) {
  LightWindowCommands commands;
  EXPECT_EQ(error_of(commands.call("activate_window", {{"label", "settings"}})),
            "Window 'settings' not found");
  EXPECT_FALSE(ok(commands.call("activate_window",
                                {{"label", "capsule"}, {"capsuleFocusTransition", {{"a", 1}}}})));
  EXPECT_TRUE(ok(commands.call("activate_window",
                               {{"label", "translation"}, {"capsuleFocusTransition", nullptr}})));
}

}  // namespace
