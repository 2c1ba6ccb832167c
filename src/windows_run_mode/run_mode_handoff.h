#pragma once

#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/windows_run_mode/product_runtime_control.h"
#include "src/windows_run_mode/run_mode_codes.h"
#include "src/windows_run_mode/windows_run_mode_state.h"

// The second half of a run-mode transition in the running process: the
// preference and the administrator task made to agree with the target, the
// product runtime stopped, the single-instance ownership handed to the child
// (retire the route, drain, prepare, release, acquired, commit, ack, window
// proof) and this process's exit. Each failing step undoes the ones before it
// in a fixed order; an ownership left in doubt is recovered for up to 15 s.
namespace velquist_lib::windows_run_mode {

enum class OwnershipRecovery { not_run, replacement_committed, primary_restored, not_restored };

struct RunModeHandoffOutcome {
  bool committed = false;
  WindowsRunMode target = WindowsRunMode::ordinary;
  std::optional<RunModeTransitionFailure> failure;
  OwnershipRecovery recovery = OwnershipRecovery::not_run;
};

// {committed, target, failure}.
core::Json to_json(const RunModeHandoffOutcome& outcome);

// Blocks its worker thread (the takeover's reads, up to 15 s of recovery).
core::Result<RunModeHandoffOutcome> run_windows_run_mode_product_handoff(
    const TransitionServices& services, WindowsRunModeState& state,
    const std::string& transition_id);

}  // namespace velquist_lib::windows_run_mode
