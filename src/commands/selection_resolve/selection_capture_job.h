#pragma once

#include <string>

#include "src/commands/clipboard/copy_capture.h"
#include "src/commands/selection_resolve/selection_capture_outcome.h"
#include "src/commands/selection_resolve/selection_resolve_request.h"

// One request's capture on a blocking worker: the use case's policy, the
// target, and for the active policies the live capture (UI Automation, the
// simulated copy, and under the full policy Ctrl+C).
namespace velquist_lib::commands::selection_resolve {

enum class CapturePolicy { snapshot_only, copy_full, copy_soft, active_noninjecting };
CapturePolicy capture_policy_of(SelectionUseCase use_case);

// The request's target, else the foreground application when it is not
// this program; none when neither is known.
std::optional<clipboard::CaptureTarget> choose_capture_target(const SelectionResolveRequest& request);

// Never fails; the outcome carries stage and semantic kind.
SelectionCaptureOutcome run_selection_capture(const SelectionResolveRequest& request, const std::string& diagnostic_id,
                                              const clipboard::CopyCaptureContext& live);

}  // namespace velquist_lib::commands::selection_resolve
