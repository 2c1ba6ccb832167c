#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "src/commands/selection_resolve/selection_capture_outcome.h"
#include "src/commands/selection_resolve/selection_resolve_request.h"
#include "src/core/clock.h"
#include "src/platform/desktop_types.h"
#include "src/selection_capture/selection_checkpoint_store.h"

// The answer of the use cases that never touch another application: the
// selection checkpoint the pipeline keeps, when it is of the current input
// epoch, names the asked-for evidence and target, belongs to the window in
// front, is fresh and carries enough authority.
namespace velquist_lib::commands::selection_resolve {

struct CheckpointSources {
  // A copy of the stored checkpoint; none when absent or its lock is poisoned.
  std::function<std::optional<selection_capture::SelectionCheckpoint>()> checkpoint;
  // The open, stable input epoch; none while input continuity is closed.
  std::function<std::optional<std::uint64_t>()> current_epoch;
  // The capsule's window; null while unknown.
  std::function<platform::Hwnd()> capsule;
};

struct SnapshotAnswer {
  SelectionCaptureOutcome outcome;
  // "reference-required", "reference-missing", "none", "reference-mismatch",
  // "conflict", "target-mismatch", "foreground-mismatch", "hit", "stale", "empty".
  std::string_view decision;
};

// The outcome fields a checkpoint answers with (no status, source or text).
SelectionCaptureOutcome checkpoint_shape(const selection_capture::SelectionCheckpointSnapshot& view);

// For a snapshot-only use case; stage and kind are left to the caller.
SnapshotAnswer answer_from_checkpoint(const SelectionResolveRequest& request, const CheckpointSources& sources,
                                      const core::Clock& clock);

// Equal epoch and generation, targets both absent or equal in pid and hwnd,
// sessions both absent or equal.
bool evidence_matches(const selection_capture::SelectionEvidenceRef& ref,
                      const selection_capture::SelectionEvidenceRef& identity);

}  // namespace velquist_lib::commands::selection_resolve
