#include "src/client_sqlite/statements.h"

#include <sqlite3.h>

#include <utility>

#include "src/client_sqlite/client_sqlite_log.h"
#include "src/client_sqlite/sql_json.h"
#include "src/diagnostic_logging/native_ipc_timing.h"
#include "src/shell/ipc_limits.h"

namespace velquist_lib::client_sqlite {

std::int64_t whole_milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

namespace {

template <class Sink>
SqlResult<void> run_select(ClientSqliteState& state, SqlPool& pool, std::string_view query,
                           std::span<const SqlParameter> parameters, Sink& rows) {
  auto connection = TRY(acquire_for_caller(state, pool));
  TRY(connection->run(query, parameters, &rows));
  return {};
}

bool refused_as_read_only(const SqlError& error) {
  return error.kind == SqlErrorKind::database && (error.code & 0xFF) == SQLITE_READONLY;
}

// The rows of a text, read on the database's readers when it has them; a
// text that writes fails there having changed nothing, and runs again on the
// writer.
template <class Value, class MakeSink>
core::Result<Value> select_rows(ClientSqliteState& state, std::string_view db,
                                std::string_view query, const core::Json& values,
                                MakeSink make_sink) {
  using Sink = decltype(make_sink());
  const std::shared_ptr<SqlPool> reader = TRY(get_client_sqlite_reader(state, db));
  const std::vector<SqlParameter> parameters = json_parameters(values);
  Sink rows = make_sink();
  auto ran = run_select(state, *reader, query, parameters, rows);
  if (!ran && refused_as_read_only(ran.error())) {
    const std::shared_ptr<SqlPool> writer = TRY(get_client_sqlite_pool(state, db));
    if (writer != reader) {
      rows = make_sink();
      ran = run_select(state, *writer, query, parameters, rows);
    }
  }
  if (!ran) return core::fail(sqlite_error_text(ran.error()));
  return rows.take();
}

}  // namespace

core::Result<core::Json> client_sqlite_select(ClientSqliteState& state, std::string_view db,
                                              std::string_view query, const core::Json& values) {
  return select_rows<core::Json>(state, db, query, values, [] { return JsonRowsSink(); });
}

core::Result<std::string> client_sqlite_select_json_text(ClientSqliteState& state,
                                                         std::string_view db,
                                                         std::string_view query,
                                                         const core::Json& values) {
  // Rows that could never be sent as an answer are not built.
  return select_rows<std::string>(state, db, query, values,
                                  [] { return JsonTextRowsSink(shell::max_ipc_message_bytes); });
}

core::Result<ClientSqliteExecuteResult> client_sqlite_execute(
    ClientSqliteState& state, std::string_view db, std::string_view query, const core::Json& values,
    const std::optional<ClientSqliteOperationContext>& context) {
  // 1. The timing record; it is finished on every way out.
  const diagnostic_logging::ScopedNativeIpcTiming timing(
      "client_sqlite_execute",
      context ? std::optional<std::string_view>(context->operation_id) : std::nullopt,
      context ? std::optional<std::uint64_t>(context->issued_at_unix_ms) : std::nullopt,
      state.clock);

  // 2. Lookup; 3. the start instant.
  const std::shared_ptr<SqlPool> pool = TRY(get_client_sqlite_pool(state, db));
  const auto started_at = state.clock.monotonic();

  // 4 and 5. The connection.
  auto connection = acquire_for_caller(state, *pool);
  const std::int64_t acquire_ms = whole_milliseconds(state.clock.monotonic() - started_at);
  if (!connection) {
    if (context) {
      log_slow_client_sqlite_operation(context->operation_id, context->operation_kind, acquire_ms,
                                       0, acquire_ms);
    }
    return core::fail(sqlite_error_text(connection.error()));
  }

  // 6 to 8. Run it, then measure whether it failed or not.
  const std::vector<SqlParameter> parameters = json_parameters(values);
  const auto executed_at = state.clock.monotonic();
  auto ran = (*connection)->run(query, parameters, nullptr);
  const auto finished_at = state.clock.monotonic();
  if (context) {
    log_slow_client_sqlite_operation(context->operation_id, context->operation_kind, acquire_ms,
                                     whole_milliseconds(finished_at - executed_at),
                                     whole_milliseconds(finished_at - started_at));
  }

  // 9. Back to the pool.
  connection->release();
  if (!ran) return core::fail(sqlite_error_text(ran.error()));
  return ClientSqliteExecuteResult{.rows_affected = ran->rows_affected,
                                   .last_insert_id = ran->last_insert_id};
}

core::Result<std::vector<ClientSqliteExecuteResult>> client_sqlite_execute_transaction(
    ClientSqliteState& state, std::string_view db,
    std::span<const ClientSqliteStatement> statements) {
  const std::shared_ptr<SqlPool> pool = TRY(get_client_sqlite_pool(state, db));
  auto connection = acquire_for_caller(state, *pool);
  if (!connection) return core::fail(sqlite_error_text(connection.error()));
  auto transaction = SqlTransaction::begin(std::move(*connection));
  if (!transaction) return core::fail(sqlite_error_text(transaction.error()));

  std::vector<ClientSqliteExecuteResult> results;
  results.reserve(statements.size());
  for (const auto& statement : statements) {
    auto ran = transaction->connection().run(statement.query, statement.parameters, nullptr);
    // Abandoning the transaction rolls it back before the connection is reused.
    if (!ran) return core::fail(sqlite_error_text(ran.error()));
    results.push_back(ClientSqliteExecuteResult{.rows_affected = ran->rows_affected,
                                                .last_insert_id = ran->last_insert_id});
  }
  if (auto committed = transaction->commit(); !committed) {
    return core::fail(sqlite_error_text(committed.error()));
  }
  return results;
}

}  // namespace velquist_lib::client_sqlite
