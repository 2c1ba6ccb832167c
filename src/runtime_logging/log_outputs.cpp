#include "src/runtime_logging/log_outputs.h"

#include <cstdio>

#include "src/runtime_logging/log_line_format.h"

namespace velquist_lib::runtime_logging {

RuntimeLogOutputs::RuntimeLogOutputs(const RuntimeLogState& state, LogFileSinkOptions file, const core::Clock& clock,
                                     bool console)
    : state_(state), clock_(clock), file_(std::move(file), clock), console_(console) {}

bool RuntimeLogOutputs::enabled(LogLevel level, std::string_view target) const {
  return filter_log_record(level, target, state_.filter_level());
}

void RuntimeLogOutputs::write(const LogRecord& record) {
  const std::int64_t now = clock_.unix_ms();
  file_.write_line(format_log_line(record, now));
  if (console_) {
    const std::string line = format_console_log_line(record, now) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

void RuntimeLogOutputs::flush() {
  file_.flush();
  if (console_) std::fflush(stdout);
}

}  // namespace velquist_lib::runtime_logging
