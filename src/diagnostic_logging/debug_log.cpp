#include "src/diagnostic_logging/debug_log.h"

#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib {

void debug_log(std::string_view msg) {
  using namespace velquist_lib::runtime_logging;
  if (!log_enabled(LogLevel::debug, debug_log_target)) return;
  log_semantic_event(SemanticLogKind::step, msg);
}

}  // namespace velquist_lib
