#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/client_sqlite/sql_connection.h"
#include "src/core/result.h"

// The migration ledger: one row per applied migration in `_sqlx_migrations`,
// inside the client database itself.
namespace velquist_lib::client_sqlite {

inline constexpr std::string_view migration_ledger_table = "_sqlx_migrations";

struct MigrationLedgerRow {
  std::int64_t version = 0;
  std::string description;
  bool success = false;
  std::string checksum;  // bytes
};

// Rows ordered by version, then installed_on. Fails with
// "desktop_migration_ledger_invalid: {error}" when the query fails, or with
// "desktop_migration_ledger_invalid: {column}: {error}" for the first value
// that is NULL or of another type.
core::Result<std::vector<MigrationLedgerRow>> read_migration_ledger(SqlConnection& connection);

// The ledger table, created outside any explicit transaction.
inline constexpr std::string_view create_migration_ledger_sql =
    "CREATE TABLE _sqlx_migrations (\n"
    "    version BIGINT PRIMARY KEY,\n"
    "    description TEXT NOT NULL,\n"
    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    success BOOLEAN NOT NULL,\n"
    "    checksum BLOB NOT NULL,\n"
    "    execution_time BIGINT NOT NULL\n"
    ")";

}  // namespace velquist_lib::client_sqlite
