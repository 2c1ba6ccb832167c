#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"

// The shell's log records and where they go. The program installs its logger
// as the sink; until then records go to standard error.
namespace shell {

enum class LogLevel { trace, debug, info, warn, error };

// "trace", "debug", "info", "warn", "error".
std::string_view log_level_text(LogLevel level);
std::optional<LogLevel> log_level_from_text(std::string_view text);

struct LogRecord {
  LogLevel level = LogLevel::info;
  std::string target;  // "shell::ipc", "webview:main", ...
  std::string message;
  // Extra key/values, insertion order. Made empty from its kind: Json::object()
  // would cost every unit making a record the initializer-list constructor.
  core::Json fields = core::Json(core::Json::value_t::object);
};

using LogSink = std::function<void(const LogRecord&)>;

// Process-wide; an empty sink restores standard error. Thread-safe. The sink
// runs on the logging thread and must not log through the shell itself.
void set_log_sink(LogSink sink);

void log(LogRecord record);
void log(LogLevel level, std::string_view target, std::string message);

}  // namespace shell
