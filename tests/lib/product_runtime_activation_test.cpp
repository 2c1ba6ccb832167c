#include "src/lib/product_runtime_activation.h"

#include <gtest/gtest.h>

#include <thread>

#include "src/client_kv_store/store_files.h"
#include "src/hooks/capsule_hooks_config_text.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/platform/desktop_types.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/system_tray/main_tray.h"
#include "src/window_behaviour/translation_foreground_observer.h"
#include "tests/lib/router_test_support.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/support/test_files.h"

namespace velquist_lib::testing {
namespace {

TEST(ProductRuntimeActivation, StartsTheHooksAndTheForegroundObserverWhenAskedFor) {
  struct Case {
    const char* name;
    bool register_foreground_observer;
  };
  const Case cases[] = {
      {"the primary's start-up asks for the observer", true},
      {"an activation that leaves the observer out", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock{1'700'000'000'000};
    platform::standin::DesktopScope scope(clock);
    RouterTempFolder folder;
    shell::test::Harness shell(router_builder(clock, folder.root() / "config"));
    shell::App& app = *shell.app;
    auto& hooks = app.state<hooks::InputHookRuntime>();
    ASSERT_TRUE(
        activate_product_runtime(app, client_kv_store::fixed_config_dir(folder.root() / "config"),
                                 c.register_foreground_observer, TrayFailure::ends_activation)
            .has_value());
    EXPECT_EQ(commands::window::translation_foreground_observer_registered(app),
              c.register_foreground_observer);
    while (!hooks.keyboard_hook_registered() || !hooks.mouse_hook_registered())
      std::this_thread::yield();
    hooks.stop_input_hooks();
    while (hooks.keyboard_hook_running() || hooks.mouse_hook_running()) std::this_thread::yield();
    commands::window::unregister_translation_foreground_observer(app);
  }
}

// The hooks run on the stored capsule settings from the start; settings that
// cannot be read give the defaults and never stop the activation.
TEST(ProductRuntimeActivation, GivesTheHooksTheStoredCapsuleSettings) {
  struct Case {
    const char* name;
    const char* settings_file;  // none: no file
    const char* line;
  };
  const Case cases[] = {
      {"no settings file", nullptr,
       "[HooksConfig] activation enabled=true trigger_actions=[], double_click=true, "
       "drag_select=true, triple_click=true, shift_click_select=true, long_press=true, "
       "text_selection=false, app_filter=ApplicationFilterConfigV2 { version: 2, blacklist: [], "
       "whitelist: [] }"},
      {"stored settings",
       R"({"capsule.config":{"presetTriggers":{"copy":true},"mouseDoubleClickEnabled":false,
           "whitelist":["notepad.exe"]}})",
       "[HooksConfig] activation enabled=true trigger_actions=[Copy], double_click=false, "
       "drag_select=true, triple_click=true, shift_click_select=true, long_press=true, "
       "text_selection=false, app_filter=ApplicationFilterConfigV2 { version: 2, blacklist: [], "
       "whitelist: [ApplicationFilterEntry { platform: Win32, kind: ExecutableName, value: "
       "\"notepad.exe\", label: \"notepad.exe\" }] }"},
      {"a settings file that does not parse", "{\"capsule.config\":",
       "[HooksConfig] activation enabled=true trigger_actions=[], double_click=true, "
       "drag_select=true, triple_click=true, shift_click_select=true, long_press=true, "
       "text_selection=false, app_filter=ApplicationFilterConfigV2 { version: 2, blacklist: [], "
       "whitelist: [] }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock{1'700'000'000'000};
    platform::standin::DesktopScope scope(clock);
    RouterTempFolder folder;
    const auto config_dir = folder.root() / "config";
    std::filesystem::create_directories(config_dir);
    if (c.settings_file != nullptr)
      test_support::write_bytes(config_dir / "settings.json", c.settings_file);
    shell::test::Harness shell(router_builder(clock, config_dir));
    shell::App& app = *shell.app;
    auto& hooks = app.state<hooks::InputHookRuntime>();
    ASSERT_TRUE(activate_product_runtime(app, client_kv_store::fixed_config_dir(config_dir), false,
                                         TrayFailure::ends_activation));
    const auto config = hooks.capsule_hooks_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(hooks::capsule_hooks_activation_line(*config), c.line);
    while (!hooks.keyboard_hook_registered() || !hooks.mouse_hook_registered())
      std::this_thread::yield();
    hooks.stop_input_hooks();
    while (hooks.keyboard_hook_running() || hooks.mouse_hook_running()) std::this_thread::yield();
  }
}

// The tray comes first. A transition child whose icon cannot be made ends its
// activation there (no observer, no hooks settings, no hooks), so the process
// it would replace keeps the program; a start has no one to keep it, and runs
// on without the icon.
TEST(ProductRuntimeActivation, AnIconThatCannotBeMadeEndsOnlyATransitionChildsActivation) {
  VQ_IN_OWN_PROCESS({
    static runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    struct Case {
      const char* name;
      bool icon_fails;
      TrayFailure on_tray_failure;
      bool activated;
      bool tray_shown;
    };
    const Case cases[] = {
        {"an icon made", false, TrayFailure::ends_activation, true, true},
        {"a transition child's icon fails", true, TrayFailure::ends_activation, false, false},
        {"a start's icon fails", true, TrayFailure::runs_without_tray, true, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      core::ManualClock clock{1'700'000'000'000};
      platform::standin::DesktopScope scope(clock);
      RouterTempFolder folder;
      shell::test::Harness shell(router_builder(clock, folder.root() / "config"));
      shell::App& app = *shell.app;
      auto& hooks = app.state<hooks::InputHookRuntime>();
      if (c.icon_fails)
        scope->faults().fail_next("CreateIcon", platform::error_code::not_enough_memory);
      const std::size_t before = logger.records().size();
      auto activated =
          activate_product_runtime(app, client_kv_store::fixed_config_dir(folder.root() / "config"),
                                   true, c.on_tray_failure);
      EXPECT_EQ(activated.has_value(), c.activated);
      if (!activated) {
        EXPECT_TRUE(activated.error().starts_with("create main tray: ")) << activated.error();
      }
      const auto* tray = app.try_state<commands::system_tray::MainTrayState>();
      EXPECT_EQ(tray != nullptr && tray->icon != nullptr, c.tray_shown);
      EXPECT_EQ(commands::window::translation_foreground_observer_registered(app), c.activated);
      EXPECT_EQ(hooks.capsule_hooks_config().has_value(), c.activated);
      bool said_without_tray = false;
      const auto records = logger.records();
      for (std::size_t i = before; i < records.size(); ++i) {
        said_without_tray = said_without_tray ||
                            (records[i].message.find(
                                 "semanticKind=terminal-failure [tray] product runtime "
                                 "activation failed: create main tray: ") != std::string::npos &&
                             records[i].message.ends_with("; running without the tray"));
      }
      EXPECT_EQ(said_without_tray, c.on_tray_failure == TrayFailure::runs_without_tray);
      if (c.activated) {
        while (!hooks.keyboard_hook_registered() || !hooks.mouse_hook_registered())
          std::this_thread::yield();
        hooks.stop_input_hooks();
        while (hooks.keyboard_hook_running() || hooks.mouse_hook_running())
          std::this_thread::yield();
        commands::window::unregister_translation_foreground_observer(app);
      }
    }
  });
}

}  // namespace
}  // namespace velquist_lib::testing
