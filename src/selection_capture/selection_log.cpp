#include "src/selection_capture/selection_log.h"

#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::selection_capture {

namespace {

namespace rl = velquist_lib::runtime_logging;

class SemanticSelectionLog final : public SelectionLog {
 public:
  bool enabled(rl::SemanticLogKind kind, std::string_view target) const override {
    return rl::log_enabled(rl::semantic_log_kind_level(kind), target);
  }
  void write(rl::SemanticLogKind kind, std::string_view target, std::string_view message) override {
    rl::log_semantic_event_for_target(kind, target, message);
  }
};

}  // namespace

SelectionLog& semantic_selection_log() {
  static SemanticSelectionLog log;
  return log;
}

}  // namespace velquist_lib::selection_capture
