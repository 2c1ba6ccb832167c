#pragma once

#include <optional>
#include <string_view>

#include "src/client_sqlite/client_sqlite_state.h"
#include "src/core/result.h"

namespace velquist_lib::client_sqlite {

// Takes one database (or, without `db`, every one) out of the table, then
// closes the removed pools one after another, each waiting until its lent
// connection has come back. Later lookups fail with "SQLite database not
// loaded: {}"; callers still waiting for a connection get the closed-pool
// error. Write fences are left alone. A URL that is not open is no failure.
// Blocks: run it on the blocking pool.
core::Status close_client_sqlite_databases(ClientSqliteState& state,
                                           std::optional<std::string_view> db);

}  // namespace velquist_lib::client_sqlite
