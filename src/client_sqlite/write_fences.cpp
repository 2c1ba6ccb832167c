#include "src/client_sqlite/write_fences.h"

#include <mutex>

#include "src/client_sqlite/sql_json.h"
#include "src/client_sqlite/sqlite_url.h"

namespace velquist_lib::client_sqlite {
namespace {

using FenceKey = std::pair<std::string, std::string>;

// The checks every fence command makes first, in this order.
core::Result<std::shared_ptr<SqlPool>> admit(ClientSqliteState& state, std::string_view db,
                                             const ClientSqliteWriteFence& fence) {
  if (fence.key.empty() || fence.token.empty()) {
    return core::fail("SQLite write fence key and token must be non-empty");
  }
  return get_client_sqlite_pool(state, db);
}

bool holds(const WriteFenceTable& table, const FenceKey& key, std::string_view token) {
  const auto found = table.tokens.find(key);
  return found != table.tokens.end() && found->second == token;
}

}  // namespace

core::Status client_sqlite_register_write_fence(ClientSqliteState& state, std::string_view db,
                                                const ClientSqliteWriteFence& fence) {
  TRY(admit(state, db, fence));
  WriteFenceTable& table = state.write_fences;
  const std::lock_guard lock(table.mutex);
  table.tokens[FenceKey(sqlite_database_key(db), fence.key)] = fence.token;
  return {};
}

core::Result<bool> client_sqlite_clear_write_fence(ClientSqliteState& state, std::string_view db,
                                                   const ClientSqliteWriteFence& fence) {
  TRY(admit(state, db, fence));
  WriteFenceTable& table = state.write_fences;
  const std::lock_guard lock(table.mutex);
  const FenceKey key(sqlite_database_key(db), fence.key);
  if (!holds(table, key, fence.token)) return false;
  table.tokens.erase(key);
  return true;
}

core::Result<ClientSqliteFencedExecuteResult> client_sqlite_execute_fenced(
    ClientSqliteState& state, std::string_view db, std::string_view query, const core::Json& values,
    const ClientSqliteWriteFence& fence,
    std::span<const ClientSqliteStatement> following_statements) {
  const std::shared_ptr<SqlPool> pool = TRY(admit(state, db, fence));
  WriteFenceTable& table = state.write_fences;
  const FenceKey key(sqlite_database_key(db), fence.key);

  // 3 and 4. A writer already shut out never takes the only connection.
  {
    const std::lock_guard lock(table.mutex);
    if (!holds(table, key, fence.token)) return ClientSqliteFencedExecuteResult{};
  }

  // 5 to 7. The transaction with the main and the following statements.
  auto connection = acquire_for_caller(state, *pool);
  if (!connection) return core::fail(sqlite_error_text(connection.error()));
  auto transaction = SqlTransaction::begin(std::move(*connection));
  if (!transaction) return core::fail(sqlite_error_text(transaction.error()));
  const std::vector<SqlParameter> parameters = json_parameters(values);
  auto main = transaction->connection().run(query, parameters, nullptr);
  if (!main) return core::fail(sqlite_error_text(main.error()));
  for (const auto& statement : following_statements) {
    auto ran = transaction->connection().run(statement.query, statement.parameters, nullptr);
    if (!ran) return core::fail(sqlite_error_text(ran.error()));
  }

  // 8 to 10. The second check holds the table across the commit or rollback.
  const std::lock_guard lock(table.mutex);
  if (!holds(table, key, fence.token)) {
    transaction->rollback();
    return ClientSqliteFencedExecuteResult{};
  }
  if (auto committed = transaction->commit(); !committed) {
    return core::fail(sqlite_error_text(committed.error()));
  }
  return ClientSqliteFencedExecuteResult{.committed = true,
                                         .rows_affected = main->rows_affected,
                                         .last_insert_id = main->last_insert_id};
}

}  // namespace velquist_lib::client_sqlite
