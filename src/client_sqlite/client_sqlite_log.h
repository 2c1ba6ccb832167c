#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/client_sqlite/sql_connection.h"

// The module's log lines, under the target velquist_lib::client_sqlite.
namespace velquist_lib::client_sqlite {

inline constexpr std::string_view client_sqlite_log_target = "velquist_lib::client_sqlite";
inline constexpr std::int64_t slow_client_sqlite_operation_ms = 1000;
inline constexpr std::int64_t slow_client_sqlite_statement_ms = 1000;

// "[client-sqlite] slow operationId={} kind={} acquireMs={} executeMs={}
// totalMs={}" when the total reached 1000 ms; nothing below. The kind is shown
// only when it is one of the derived-cache kinds, "unknown" otherwise.
std::optional<std::string> slow_client_sqlite_operation_text(std::string_view operation_id,
                                                             std::string_view operation_kind,
                                                             std::int64_t acquire_ms,
                                                             std::int64_t execute_ms,
                                                             std::int64_t total_ms);

// Writes the line above as a degraded event when warnings are enabled for
// the module's target. Cheap when nothing is slow.
void log_slow_client_sqlite_operation(std::string_view operation_id,
                                      std::string_view operation_kind, std::int64_t acquire_ms,
                                      std::int64_t execute_ms, std::int64_t total_ms);

// The access layer's statement log: every statement at trace, and one of
// 1 s or more also at warn.
void log_client_sqlite_statement(const SqlStatementTiming& timing);

}  // namespace velquist_lib::client_sqlite
