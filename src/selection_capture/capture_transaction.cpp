#include "src/selection_capture/capture_transaction.h"

namespace velquist_lib::selection_capture {

std::optional<StageEnd> run_capture_transaction(std::span<const TransactionStage> stages,
                                                const TerminalWriter& write_terminal) {
  for (const TransactionStage& stage : stages) {
    StageVerdict verdict = stage.run();
    if (!verdict) continue;
    if (verdict->stage.empty()) verdict->stage = stage.name;
    if (!verdict->outcome.empty() && write_terminal) write_terminal(*verdict);
    return verdict;
  }
  return std::nullopt;
}

}  // namespace velquist_lib::selection_capture
