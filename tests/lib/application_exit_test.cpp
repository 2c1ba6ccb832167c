// The run-event handler's exit work and the two commands that start it.

#include "src/lib/application_exit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/secondary_window_lifecycle.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/window_behaviour/window_state_saver.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {
namespace {

namespace awr = application_window_runtime;

// The router's app with the recovery state and a window-state saver that
// records (and can fail).
struct ExitHarness {
  ExitHarness() : shell(builder(), {{"main", "main"}, {"translation", "translation"}}) {}

  shell::Builder builder() {
    shell::Builder b = router_builder(clock, folder.root() / "config");
    b.manage<commands::window::WindowStateSaver>(
        commands::window::WindowStateSaver{[this](shell::App&) -> core::Status {
          saves += 1;
          if (fail_save) return core::fail("disk full");
          return {};
        }});
    return b;
  }

  awr::ApplicationWindowRuntime& runtime() {
    return shell.app->state<awr::ApplicationWindowRuntime>();
  }
  bool exiting() {
    return shell.app->state<main_window_recovery::MainWindowRecoveryState>().application_exiting();
  }

  // Every step records its name in order.
  ApplicationExitSteps recording_steps() {
    ApplicationExitSteps steps;
    steps.stop_region_translation_overlay = [this] { calls.push_back("stop-region-overlay"); };
    steps.destroy_ocr_highlights = [this]() -> core::Status {
      calls.push_back("destroy-ocr-highlights");
      return {};
    };
    steps.cancel_pending_screenshot_overlay = [this](std::string_view reason) {
      calls.push_back("cancel-screenshot-overlay:" + std::string(reason) +
                      " live-main=" + state_of(awr::WindowKind::main));
    };
    steps.unhook_foreground_observer = [this]() -> core::Status {
      calls.push_back("unhook-foreground-observer live-main=" + state_of(awr::WindowKind::main));
      return {};
    };
    steps.reset_selection_recovery = [this] { calls.push_back("reset-selection-recovery"); };
    steps.clean_up_extension_processes = [this]() -> core::Status {
      calls.push_back("clean-up-extension-processes");
      return core::fail("child would not stop");
    };
    steps.flush_runtime_log = [this](std::chrono::milliseconds budget) {
      calls.push_back("flush-log:" + std::to_string(budget.count()));
    };
    return steps;
  }

  std::string state_of(awr::WindowKind kind) {
    auto table = runtime().runtime_state.lock();
    return std::string(awr::window_residency_state_text(table->entry(kind).state));
  }
  std::uint64_t generation_of(awr::WindowKind kind) {
    auto table = runtime().runtime_state.lock();
    return table->entry(kind).generation;
  }
  void make_live(awr::WindowKind kind, std::uint64_t generation) {
    auto table = runtime().runtime_state.lock();
    table->entries[kind] =
        awr::WindowRuntimeEntry{generation, 0, awr::WindowResidencyState::visible};
  }

  core::ManualClock clock{1'700'000'000'000};
  RouterTempFolder folder;
  shell::test::Harness shell;
  std::vector<std::string> calls;
  int saves = 0;
  bool fail_save = false;
};

TEST(ApplicationExit, ExitRequestOnlyMarksTheApplicationExiting) {
  ExitHarness h;
  shell::RunEvent requested;
  requested.kind = shell::RunEventKind::exit_requested;
  handle_application_exit(*h.shell.app, requested, h.recording_steps());
  EXPECT_TRUE(h.exiting());
  EXPECT_TRUE(h.calls.empty());
}

TEST(ApplicationExit, OtherEventsChangeNothing) {
  ExitHarness h;
  for (shell::RunEventKind kind :
       {shell::RunEventKind::ready, shell::RunEventKind::webview_failed}) {
    shell::RunEvent event;
    event.kind = kind;
    handle_application_exit(*h.shell.app, event, h.recording_steps());
  }
  EXPECT_FALSE(h.exiting());
  EXPECT_TRUE(h.calls.empty());
}

TEST(ApplicationExit, TeardownRunsItsStepsInOrderAndDestroysEveryLiveWebview) {
  ExitHarness h;
  h.make_live(awr::WindowKind::main, 4);
  h.make_live(awr::WindowKind::translation, 9);
  shell::RunEvent exit;
  exit.kind = shell::RunEventKind::exit;
  handle_application_exit(*h.shell.app, exit, h.recording_steps());
  const std::vector<std::string> expected = {
      "stop-region-overlay",
      "destroy-ocr-highlights",
      // The overlay session is cancelled before any webview is destroyed.
      "cancel-screenshot-overlay:application_shutdown live-main=visible",
      // The webviews are destroyed, inline on this thread, before the hook goes.
      "unhook-foreground-observer live-main=absent",
      "reset-selection-recovery",
      "clean-up-extension-processes",
      "flush-log:500",
  };
  EXPECT_EQ(h.calls, expected);
  // Live kinds moved past their generation; the others were not touched.
  struct Case {
    awr::WindowKind kind;
    std::uint64_t generation_before;
    bool destroyed;
  };
  const Case cases[] = {
      {awr::WindowKind::main, 4, true},
      {awr::WindowKind::translation, 9, true},
      {awr::WindowKind::capsule, 0, false},
      {awr::WindowKind::ocr, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.state_of(c.kind), "absent") << awr::window_kind_name(c.kind);
    if (c.destroyed) {
      EXPECT_GT(h.generation_of(c.kind), c.generation_before) << awr::window_kind_name(c.kind);
    } else {
      EXPECT_EQ(h.generation_of(c.kind), 0u) << awr::window_kind_name(c.kind);
    }
  }
}

// A recovery restart asks the shell directly, with no exit preparation
// before it: the exit itself ends a panel still being made, whose wait would
// otherwise hold the teardown (and the restart) until its page times out.
TEST(ApplicationExit, TheExitEndsASecondaryWindowStillBeingMade) {
  ExitHarness h;
  auto& lifecycle = h.shell.app->state<awr::SecondaryWindowLifecycle>();
  {
    auto state = lifecycle.slot(awr::WindowKind::translation)->state.lock_or_fail("poisoned");
    ASSERT_TRUE(state.has_value());
    (*state)->state = awr::SecondaryWindowState{awr::SecondaryWindowPhase::publishing, 3, ""};
  }
  shell::RunEvent exit;
  exit.kind = shell::RunEventKind::exit;
  handle_application_exit(*h.shell.app, exit, ApplicationExitSteps{});
  auto state = lifecycle.slot(awr::WindowKind::translation)->state.lock_or_fail("poisoned");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)->state.phase, awr::SecondaryWindowPhase::failed);
  EXPECT_EQ((*state)->state.message, awr::secondary_window_exiting_text);
  EXPECT_TRUE((*state)->exiting);
}

TEST(ApplicationExit, ExitWithNoWindowEverLiveDestroysNothing) {
  ExitHarness h;
  shell::RunEvent exit;
  exit.kind = shell::RunEventKind::exit;
  handle_application_exit(*h.shell.app, exit, ApplicationExitSteps{});
  EXPECT_EQ(h.state_of(awr::WindowKind::main), "absent");
  EXPECT_TRUE(h.runtime().resources.lock()->empty());
}

TEST(LifecycleCommands, QuitAndRestartMarkExitingSaveTheWindowsAndAskTheShell) {
  struct Case {
    std::string command;
    bool fail_save;
    bool restart;
  };
  const Case cases[] = {
      {"quit_app", false, false},
      {"quit_app", true, false},
      {"restart_app", false, true},
      {"restart_app", true, true},
  };
  for (const Case& c : cases) {
    ExitHarness h;
    h.fail_save = c.fail_save;
    const auto answer = h.shell.call(c.command);
    ASSERT_TRUE(answer["ok"]) << c.command << answer;
    EXPECT_TRUE(answer["value"].is_null());
    EXPECT_TRUE(h.exiting()) << c.command;
    EXPECT_EQ(h.saves, 1) << c.command << ": a failed save is logged, the exit goes on";
    h.shell.drain();
    EXPECT_EQ(h.shell.app->restart_requested(), c.restart) << c.command;
  }
}

}  // namespace
}  // namespace velquist_lib::testing
