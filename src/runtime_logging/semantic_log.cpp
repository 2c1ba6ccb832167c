#include "src/runtime_logging/semantic_log.h"

#include <string>

#include "src/runtime_logging/logger.h"

namespace velquist_lib::runtime_logging {

namespace {

constexpr std::string_view logging_module_file = "src/runtime_logging/semantic_log.cpp";

void write_semantic_record(SemanticLogKind kind, std::string_view target, bool static_target,
                           std::string_view message, std::uint32_t line) {
  const LogLevel level = semantic_log_kind_level(kind);
  if (!level_passes(level, max_log_level())) return;
  const std::string_view name = semantic_log_kind_name(kind);
  // A buffer of the call's own: a thread-local string's destructor can crash
  // the Windows build's threads as they end.
  std::string text;
  text.reserve(15 + name.size() + message.size());
  text.append("semanticKind=").append(name).push_back(' ');
  text.append(message);
  LogRecord record;
  record.level = level;
  record.target = target;
  record.module_path = runtime_logging_target;
  record.file = logging_module_file;
  record.line = line;
  record.message = text;
  record.static_metadata = static_target;
  installed_logger().log(record);
}

}  // namespace

bool semantic_kind_enabled(SemanticLogKind kind) {
  return level_passes(semantic_log_kind_level(kind), max_log_level());
}

void log_semantic_event(SemanticLogKind kind, std::string_view message) {
  write_semantic_record(kind, runtime_logging_target, true, message, __LINE__);
}

void log_semantic_event_for_target(SemanticLogKind kind, std::string_view target,
                                   std::string_view message) {
  write_semantic_record(kind, target, false, message, __LINE__);
}

}  // namespace velquist_lib::runtime_logging
