#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/windows_run_mode/single_instance_window.h"

// What the primary does with a launch that a later instance forwarded: exit
// for the installer, hand deep links and package files to the main renderer,
// or reveal the main window and, when the sender waits, challenge the main
// renderer to prove the reveal. Runs on the main thread, once per launch.
namespace velquist_lib::windows_run_mode {

inline constexpr std::chrono::seconds interactive_proof_wait{8};
inline constexpr std::chrono::seconds loading_proof_wait{25};

inline constexpr std::string_view deep_link_event = "deep-link:single-instance-urls";
inline constexpr std::string_view open_install_files_event = "extension:open-install-files";
inline constexpr std::string_view reveal_challenge_event = "single-instance://reveal-challenge";

// What the handler reaches of the running program.
struct SecondaryLaunchServices {
  std::string app_identifier;
  // The plain reveal of the main window for a later launch; an error fails it.
  std::function<core::Status()> reveal_for_secondary_launch;
  // Before URLs or files go to the renderer, whose route then owns the reveal.
  std::function<void()> route_owned_reveal;
  // True only when app.startHidden reads as true.
  std::function<bool()> start_hidden_setting;
  std::function<core::Status(std::string_view event, const core::Json& payload)> emit_to_main;
  std::function<void()> prepare_application_exit;
  // The main renderer's awaiting-interactive flag; none when unreadable.
  std::function<std::optional<bool>()> main_awaiting_interactive;
};

void handle_secondary_launch(SecondaryLaunchJob job, const SecondaryLaunchServices& services);

}  // namespace velquist_lib::windows_run_mode
