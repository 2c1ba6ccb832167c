#include "src/client_sqlite/client_sqlite_records.h"

#include <charconv>

#include "src/client_sqlite/sql_json.h"
#include "src/core/json_text.h"

namespace velquist_lib::client_sqlite {
namespace {

core::Result<std::vector<SqlParameter>, core::JsonError> decode_values_array(
    const core::Json& json) {
  if (!json.is_array()) return std::unexpected(core::json_invalid_type(json, "a sequence"));
  return json_parameters(json);
}

}  // namespace

core::Result<ClientSqliteStatement, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ClientSqliteStatement>) {
  ClientSqliteStatement statement;
  auto decoded = core::decode_json_record(
      json, {.name = "ClientSqliteStatement"},
      {{"query", statement.query},
       {"values", statement.parameters, &decode_values_array, core::JsonPresence::defaulted}});
  if (!decoded) return std::unexpected(std::move(decoded).error());
  return statement;
}

core::Result<ClientSqliteOperationContext, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ClientSqliteOperationContext>) {
  ClientSqliteOperationContext context;
  auto decoded = core::decode_json_record(json, {.name = "ClientSqliteOperationContext"},
                                          {{"issuedAtUnixMs", context.issued_at_unix_ms},
                                           {"operationId", context.operation_id},
                                           {"operationKind", context.operation_kind}});
  if (!decoded) return std::unexpected(std::move(decoded).error());
  return context;
}

core::Result<ClientSqliteWriteFence, core::JsonError> decode_json(
    const core::Json& json, core::JsonTag<ClientSqliteWriteFence>) {
  ClientSqliteWriteFence fence;
  auto decoded = core::decode_json_record(json, {.name = "ClientSqliteWriteFence"},
                                          {{"key", fence.key}, {"token", fence.token}});
  if (!decoded) return std::unexpected(std::move(decoded).error());
  return fence;
}

void to_json(core::Json& json, const ClientSqliteExecuteResult& result) {
  json = core::Json::object();
  json["rowsAffected"] = result.rows_affected;
  json["lastInsertId"] = result.last_insert_id;
}

std::string execute_results_json_text(std::span<const ClientSqliteExecuteResult> results) {
  constexpr std::string_view affected = "{\"rowsAffected\":";
  constexpr std::string_view last_id = ",\"lastInsertId\":";
  std::string text;
  text.reserve(2 + results.size() * (affected.size() + last_id.size() + 8));
  text.push_back('[');
  for (const auto& result : results) {
    if (text.size() > 1) text.push_back(',');
    text.append(affected);
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, result.rows_affected);
    text.append(digits, written.ptr);
    text.append(last_id);
    core::append_json_integer(text, result.last_insert_id);
    text.push_back('}');
  }
  text.push_back(']');
  return text;
}

void to_json(core::Json& json, const ClientSqliteFencedExecuteResult& result) {
  json = core::Json::object();
  json["committed"] = result.committed;
  json["rowsAffected"] = result.rows_affected;
  json["lastInsertId"] = result.last_insert_id;
}

}  // namespace velquist_lib::client_sqlite
