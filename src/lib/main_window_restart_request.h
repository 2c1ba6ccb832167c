#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/lib/main_window_restart_intent.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/shell/window_event.h"

namespace shell {
class App;
}  // namespace shell

// A main window lost while the program is not exiting brings the program
// back once: the restart intent says whether the window was on screen and
// which page was open, and the next start consumes it. A program started
// from an intent never asks again, so a failing window cannot loop.
namespace velquist_lib {

inline constexpr std::string_view restart_unavailable_text =
    "main-window recovery restart is unavailable after a prior recovery attempt";

// The intent as its file holds it: compact, its five keys in order.
std::string main_window_restart_intent_text(const MainWindowRestartIntent& intent);

// "None", or "Some(Preferences)" and the like.
std::string main_window_destination_log_text(
    const std::optional<MainWindowDestination>& destination);

// Claims the process's one restart and writes the intent into the runtime
// folder; a failed write gives the claim back. Logs the request; the caller
// asks the shell for the restart.
core::Status write_main_window_restart_request(
    main_window_recovery::MainWindowRecoveryState& state,
    const core::Result<std::filesystem::path>& runtime_dir, std::uint64_t now_unix_ms,
    bool show_main_window, std::optional<MainWindowDestination> destination,
    std::string_view source);

// The above on the program's runtime folder and wall clock, then the restart.
core::Status request_main_window_restart(shell::App& app, bool show_main_window,
                                         std::optional<MainWindowDestination> destination,
                                         std::string_view source);

struct MainWindowRecoveryChoice {
  bool show_main_window = false;
  std::optional<MainWindowDestination> destination;
};

// What a lost main window comes back as: shown when the user had it on screen
// or the router was delivering a page (that page, else the main page). A
// router that cannot be read is logged and counts as no page.
MainWindowRecoveryChoice choose_main_window_recovery(
    bool main_window_shown, const core::Result<std::optional<MainWindowDestination>>& router);

// The window-event listener's part for "main": a Destroyed main window asks
// for the recovery restart (source "unexpected_destroy"); a refusal is logged.
void handle_main_window_event(shell::App& app, const shell::WindowEvent& event);

}  // namespace velquist_lib
