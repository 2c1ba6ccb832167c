#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/core/result.h"
#include "src/runtime_logging/log_level.h"

// The process-wide logging facade: one installed logger and one maximum
// level, read by every log call on any thread without a lock.
namespace velquist_lib::runtime_logging {

// One record as a producer hands it over; every text is borrowed for the
// duration of the call.
struct LogRecord {
  LogLevel level = LogLevel::info;
  std::string_view target;
  std::optional<std::string_view> module_path;
  std::optional<std::string_view> file;
  std::optional<std::uint32_t> line;
  std::string_view message;
  // Target, module path and file are static strings (literals): the queue
  // keeps views of them instead of copies.
  bool static_metadata = false;
};

// Thread-safe: any thread may call every method at any time.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
  // Never blocks on file input or output and never fails.
  virtual void log(const LogRecord& record) = 0;
  virtual void flush() = 0;
};

// The maximum level every log call checks first. Starts at off.
LogLevelFilter max_log_level();
void set_max_log_level(LogLevelFilter filter);

// Installs the process-wide logger once; it must live until exit. Fails with
// "a logger is already installed" when one is.
core::Status install_logger(Logger& logger);

// The installed logger; until one is installed, a logger that drops everything.
Logger& installed_logger();

// Whether a record of this level and target would be written: the maximum
// level admits it and the installed logger wants it.
bool log_enabled(LogLevel level, std::string_view target);

}  // namespace velquist_lib::runtime_logging
