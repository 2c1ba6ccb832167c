#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "src/core/result.h"
#include "src/platform/loopback_socket.h"
#include "src/windows_run_mode/administrator_task_spec.h"
#include "src/windows_run_mode/run_mode_codes.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/transition_child_context.h"

// Starting a transition child in the target run mode (through the desktop
// shell for ordinary; through the administrator task, or the elevation
// prompt when the task is missing or changed, for administrator) and waiting
// up to 15 s for its ready message on the parent's listener.
namespace velquist_lib::windows_run_mode {

inline constexpr std::string_view ready_timeout_text = "ready_timeout";
inline constexpr std::string_view child_handshake_rejected_text = "child_handshake_rejected";

struct ChildLaunched {
  std::shared_ptr<platform::LoopbackSocket> connection;  // read and write time-outs of 2 s
  ChildReadyMessage ready;
};
struct ConfirmationCancelled {};
// A failure code, or a text ("ready_timeout", "child_handshake_rejected" or
// another launch failure).
using ChildLaunchOutcome =
    std::variant<ChildLaunched, ConfirmationCancelled, RunModeTransitionFailure, std::string>;

// May set context.repair_administrator_task; closes the listener on every path.
ChildLaunchOutcome launch_transition_child(std::string_view identifier,
                                           TransitionChildContext& context,
                                           const std::string& diagnostic_id,
                                           platform::LoopbackListener listener);

// The eight "--vq-run-mode-transition-<name>=<value>" switches, space-joined.
std::string build_transition_child_arguments(const TransitionChildContext& context);
// The context as compact JSON in unpadded URL-safe Base64.
std::string encode_administrator_task_payload(const TransitionChildContext& context);
// Runs the registered task with the payload as $(Arg0), after checking it
// still matches the task this program registers; an unanswered launch counts as dispatched.
core::Status run_administrator_task_launch(const AdministratorTaskSpec& spec,
                                           const std::string& payload);

}  // namespace velquist_lib::windows_run_mode
