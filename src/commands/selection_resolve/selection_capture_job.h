#pragma once

#include <string>

#include "src/commands/clipboard/copy_capture.h"
#include "src/commands/selection_resolve/active_selection_capture.h"
#include "src/commands/selection_resolve/selection_capture_outcome.h"
#include "src/commands/selection_resolve/selection_resolve_request.h"
#include "src/commands/selection_resolve/snapshot_checkpoint_read.h"

// One request's capture on a blocking worker: the use case's policy, the
// selection checkpoint, and where the checkpoint does not answer, the live
// capture (UI Automation, the simulated copy, and under the full policy
// Ctrl+C).
namespace velquist_lib::commands::selection_resolve {

// Never fails; the outcome carries stage and semantic kind. Snapshot-only
// use cases answer from `checkpoints` alone.
SelectionCaptureOutcome run_selection_capture(const SelectionResolveRequest& request, const std::string& diagnostic_id,
                                              const clipboard::CopyCaptureContext& live,
                                              const CheckpointSources& checkpoints = {});

}  // namespace velquist_lib::commands::selection_resolve
