#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/windows_run_mode/transition_child_context.h"

// The run mode and the codes of a failed run-mode transition, with their JSON
// forms (lower case, snake_case) and the text forms log lines print.
namespace velquist_lib::windows_run_mode {

using WindowsRunMode = RunMode;

enum class RunModeTransitionFailure {
  handshake_rejected,
  target_integrity_mismatch,
  ready_timeout,
  child_not_ready,
  transition_closed,
  unsupported_channel,
  current_integrity_unavailable,
  busy,
  administrator_confirmation_cancelled,
  administrator_account_mismatch,
  administrator_task_registration_failed,
  administrator_task_launch_failed,
  administrator_task_revocation_failed,
  launch_failed,
  commit_failed,
  preference_persistence_failed,
  recovery_failed,
};

struct FailureForms {
  RunModeTransitionFailure failure;
  std::string_view code;
  std::string_view text;
};

inline constexpr std::array<FailureForms, 17> failure_forms{{
    {RunModeTransitionFailure::handshake_rejected, "handshake_rejected", "HandshakeRejected"},
    {RunModeTransitionFailure::target_integrity_mismatch, "target_integrity_mismatch",
     "TargetIntegrityMismatch"},
    {RunModeTransitionFailure::ready_timeout, "ready_timeout", "ReadyTimeout"},
    {RunModeTransitionFailure::child_not_ready, "child_not_ready", "ChildNotReady"},
    {RunModeTransitionFailure::transition_closed, "transition_closed", "TransitionClosed"},
    {RunModeTransitionFailure::unsupported_channel, "unsupported_channel", "UnsupportedChannel"},
    {RunModeTransitionFailure::current_integrity_unavailable, "current_integrity_unavailable",
     "CurrentIntegrityUnavailable"},
    {RunModeTransitionFailure::busy, "busy", "Busy"},
    {RunModeTransitionFailure::administrator_confirmation_cancelled,
     "administrator_confirmation_cancelled", "AdministratorConfirmationCancelled"},
    {RunModeTransitionFailure::administrator_account_mismatch, "administrator_account_mismatch",
     "AdministratorAccountMismatch"},
    {RunModeTransitionFailure::administrator_task_registration_failed,
     "administrator_task_registration_failed", "AdministratorTaskRegistrationFailed"},
    {RunModeTransitionFailure::administrator_task_launch_failed, "administrator_task_launch_failed",
     "AdministratorTaskLaunchFailed"},
    {RunModeTransitionFailure::administrator_task_revocation_failed,
     "administrator_task_revocation_failed", "AdministratorTaskRevocationFailed"},
    {RunModeTransitionFailure::launch_failed, "launch_failed", "LaunchFailed"},
    {RunModeTransitionFailure::commit_failed, "commit_failed", "CommitFailed"},
    {RunModeTransitionFailure::preference_persistence_failed, "preference_persistence_failed",
     "PreferencePersistenceFailed"},
    {RunModeTransitionFailure::recovery_failed, "recovery_failed", "RecoveryFailed"},
}};

// "Ordinary" / "Administrator".
std::string_view run_mode_log_text(WindowsRunMode mode);
// "Some(<log text>)", or "None" without a mode.
std::string optional_run_mode_log_text(std::optional<WindowsRunMode> mode);
// "handshake_rejected", ...
std::string_view failure_code(RunModeTransitionFailure failure);
// "HandshakeRejected", ...
std::string_view failure_text(RunModeTransitionFailure failure);
std::optional<RunModeTransitionFailure> failure_from_code(std::string_view code);

// The mode's JSON string.
core::Json serialize_windows_run_mode(WindowsRunMode mode);
// Exactly "ordinary" or "administrator"; anything else fails.
core::Result<WindowsRunMode> deserialize_windows_run_mode(const core::Json& value);
// The code string, or null for none.
core::Json serialize_run_mode_failure_code(std::optional<RunModeTransitionFailure> failure);
// null gives none; a string must be one of the seventeen codes.
core::Result<std::optional<RunModeTransitionFailure>> deserialize_run_mode_failure_code(
    const core::Json& value);

}  // namespace velquist_lib::windows_run_mode
