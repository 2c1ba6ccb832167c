// The start toward the chosen run mode when no successor takes over: a user
// who chose Administrator and declines the elevation prompt of an ordinary
// start, or whose start cannot even begin the transition, keeps this process
// as the primary, with its product runtime up.
#include "src/lib/windows_run_mode_bootstrap.h"

#include <gtest/gtest.h>

#include <thread>

#include "src/client_kv_store/store_files.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/window_behaviour/translation_foreground_observer.h"
#include "src/windows_run_mode/product_runtime_control.h"
#include "src/windows_run_mode/windows_run_mode_state.h"
#include "tests/lib/router_test_support.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace velquist_lib::testing {
namespace {

namespace wrm = windows_run_mode;

TEST(WindowsRunModeBootstrap, ADeclinedElevationPromptAtStartKeepsThisProcessThePrimary) {
  RouterTempFolder folder;
  const test_support::ScopedVariable standin_root("VELQUIST_STANDIN_ROOT",
                                                  (folder.root() / "standin").string());
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope scope(clock);
  const auto config_dir = folder.root() / "config";
  std::filesystem::create_directories(config_dir);
  test_support::write_bytes(config_dir / "local.json",
                            R"({"local.windows.runMode":"administrator"})");
  shell::test::Harness shell(router_builder(clock, config_dir));
  shell::App& app = *shell.app;
  auto& state = app.manage<wrm::WindowsRunModeState>(std::nullopt);

  scope->faults().fail_next("ShellExecuteExW", platform::error_code::cancelled);
  auto outcome = bootstrap_windows_run_mode(app, client_kv_store::fixed_config_dir(config_dir),
                                            TrayFailure::runs_without_tray);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, RunModeBootstrapOutcome::continue_start);
  EXPECT_EQ(scope->faults().calls("ShellExecuteExW"), 1) << "the prompt was shown once";
  EXPECT_EQ(*state.recovery_failure(),
            wrm::RunModeTransitionFailure::administrator_confirmation_cancelled);
  EXPECT_EQ(state.activation().lock()->phase, wrm::ActivationPhase::active);
  EXPECT_TRUE(slot_empty(*state.slot().lock()));
  EXPECT_NE(test_support::read_bytes(config_dir / "local.json").find("\"administrator\""),
            std::string::npos)
      << "the choice stays";

  auto& hooks = app.state<hooks::InputHookRuntime>();
  while (!hooks.keyboard_hook_registered() || !hooks.mouse_hook_registered())
    std::this_thread::yield();
  hooks.stop_input_hooks();
  while (hooks.keyboard_hook_running() || hooks.mouse_hook_running()) std::this_thread::yield();
  commands::window::unregister_translation_foreground_observer(app);
}

// The transition parent fails inside (its handshake listener cannot bind)
// before anything was started: the start records launch_failed, says the
// primary was kept, and activates here.
TEST(WindowsRunModeBootstrap, ATransitionThatCannotBeginAtStartKeepsThisProcessThePrimary) {
  VQ_IN_OWN_PROCESS({
    static runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(runtime_logging::install_logger(logger));
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    RouterTempFolder folder;
    const test_support::ScopedVariable standin_root("VELQUIST_STANDIN_ROOT",
                                                    (folder.root() / "standin").string());
    core::ManualClock clock{1'700'000'000'000};
    platform::standin::DesktopScope scope(clock);
    const auto config_dir = folder.root() / "config";
    std::filesystem::create_directories(config_dir);
    test_support::write_bytes(config_dir / "local.json",
                              R"({"local.windows.runMode":"administrator"})");
    shell::test::Harness shell(router_builder(clock, config_dir));
    shell::App& app = *shell.app;
    auto& state = app.manage<wrm::WindowsRunModeState>(std::nullopt);

    scope->faults().fail_next("bind", platform::wsa::no_buffer_space);
    auto outcome = bootstrap_windows_run_mode(app, client_kv_store::fixed_config_dir(config_dir),
                                              TrayFailure::runs_without_tray);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, RunModeBootstrapOutcome::continue_start);
    EXPECT_EQ(scope->faults().calls("ShellExecuteExW"), 0) << "no prompt";
    EXPECT_EQ(*state.recovery_failure(), wrm::RunModeTransitionFailure::launch_failed);
    EXPECT_EQ(state.activation().lock()->phase, wrm::ActivationPhase::active);
    EXPECT_TRUE(slot_empty(*state.slot().lock()));
    bool retained = false;
    bool activated = false;
    for (const auto& record : logger.records()) {
      retained = retained || record.message.find(
                                 "[windows-run-mode] event=preactivation "
                                 "stage=begin-transition outcome=primary-retained "
                                 "error=bind run-mode handshake listener: ") != std::string::npos;
      activated = activated || record.message.find(
                                   "[windows-run-mode] event=preactivation outcome=activated "
                                   "pid=") != std::string::npos;
    }
    EXPECT_TRUE(retained);
    EXPECT_TRUE(activated);

    // A state change whose snapshot cannot be read sends nothing and says why.
    test_support::write_bytes(config_dir / "local.json", R"({"local.windows.runMode":7})");
    app.state<wrm::ProductRuntimeControl>().emit_state_changed();
    bool unreadable = false;
    for (const auto& record : logger.records()) {
      unreadable = unreadable || record.message.ends_with(
                                     "[windows-run-mode] event=recovery-state-snapshot "
                                     "outcome=failed error=Windows run-mode preference is "
                                     "unavailable or invalid");
    }
    EXPECT_TRUE(unreadable);

    auto& hooks = app.state<hooks::InputHookRuntime>();
    while (!hooks.keyboard_hook_registered() || !hooks.mouse_hook_registered())
      std::this_thread::yield();
    hooks.stop_input_hooks();
    while (hooks.keyboard_hook_running() || hooks.mouse_hook_running()) std::this_thread::yield();
    commands::window::unregister_translation_foreground_observer(app);
  });
}

}  // namespace
}  // namespace velquist_lib::testing
