#pragma once

#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/windows_run_mode/product_runtime_control.h"
#include "src/windows_run_mode/run_mode_codes.h"
#include "src/windows_run_mode/windows_run_mode_state.h"

// The first half of a run-mode transition in the running process: checks,
// the handshake listener and token, the slot's launch reservation, the
// child's launch and the judgement of its ready message, leaving a pending
// transition that waits for its commit (or its abort, or its expiry after
// 20 s) or a failure code.
namespace velquist_lib::windows_run_mode {

enum class TransitionBeginStatus { ready = 0, failed = 1, unknown = 2 };

struct TransitionBeginResult {
  std::optional<std::string> transition_id;
  WindowsRunMode target = WindowsRunMode::ordinary;
  TransitionBeginStatus status = TransitionBeginStatus::failed;
  std::optional<RunModeTransitionFailure> failure;
};

// {status, target, transitionId, failure}, as the begin command replies.
core::Json to_json(const TransitionBeginResult& result);

// Blocks its thread through the launch and the child's ready wait (up to
// about 20 s). A message only for the internal failures; every refusal is a
// failed (or unknown) result with its code recorded.
core::Result<TransitionBeginResult> run_windows_run_mode_transition_parent(
    const TransitionServices& services, WindowsRunModeState& state, WindowsRunMode target,
    bool persist_preference);

// The expiry of a pending transition (20 s) and the release of a retired
// launch (8 s), each on a detached thread of its own.
void run_run_mode_transition_expiry(const TransitionServices& services, WindowsRunModeState& state,
                                    std::string token);
void run_run_mode_retired_launch(const TransitionServices& services, WindowsRunModeState& state,
                                 std::string token);

}  // namespace velquist_lib::windows_run_mode
