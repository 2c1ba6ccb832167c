#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "src/client_sqlite/sql_value.h"
#include "src/core/json.h"
#include "src/core/json_decode.h"

// The records of the client SQLite commands, with their JSON next to them.
namespace velquist_lib::client_sqlite {

// One statement of a list: {query, values?} or [query, values?]. `values`,
// when given, must be an array (null is refused); each value is read as the
// parameter it binds (bind_json_parameter).
struct ClientSqliteStatement {
  std::string query;
  std::vector<SqlParameter> parameters;
};
core::Result<ClientSqliteStatement, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ClientSqliteStatement>);

// What the renderer tells about one execute call; all three required.
struct ClientSqliteOperationContext {
  std::uint64_t issued_at_unix_ms = 0;
  std::string operation_id;
  std::string operation_kind;
};
core::Result<ClientSqliteOperationContext, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ClientSqliteOperationContext>);

// A named slot of one database (`key`) and its claimed holder (`token`).
struct ClientSqliteWriteFence {
  std::string key;
  std::string token;
};
core::Result<ClientSqliteWriteFence, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ClientSqliteWriteFence>);

// {rowsAffected, lastInsertId}.
struct ClientSqliteExecuteResult {
  std::uint64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};
void to_json(core::Json& json, const ClientSqliteExecuteResult& result);
// The JSON array of the results, written as core::write_json writes their
// values, without a value tree between.
std::string execute_results_json_text(std::span<const ClientSqliteExecuteResult> results);

// {committed, rowsAffected, lastInsertId}; both counts 0 unless committed.
struct ClientSqliteFencedExecuteResult {
  bool committed = false;
  std::uint64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};
void to_json(core::Json& json, const ClientSqliteFencedExecuteResult& result);

}  // namespace velquist_lib::client_sqlite
