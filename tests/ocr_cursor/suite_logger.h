#pragma once

#include "src/runtime_logging/logger.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace velquist_lib::ocr_cursor::testing {

// The program's one logger, installed once for the process at the trace level
// (a process takes one logger); every file of this program reads its records.
inline runtime_logging::testing::CapturingLogger& suite_logger() {
  static runtime_logging::testing::CapturingLogger installed;
  static const bool once = [] {
    const bool done = runtime_logging::install_logger(installed).has_value();
    runtime_logging::set_max_log_level(runtime_logging::LogLevelFilter::trace);
    return done;
  }();
  (void)once;
  return installed;
}

}  // namespace velquist_lib::ocr_cursor::testing
