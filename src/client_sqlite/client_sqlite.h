#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/client_sqlite/client_sqlite_records.h"
#include "src/client_sqlite/client_sqlite_state.h"
#include "src/core/json.h"
#include "src/core/result.h"

// The renderer's client SQLite commands, with decoded arguments. Each answers
// its JSON reply or a plain failure text; the client database load answers
// its failure record. All block for their whole work: the asynchronous ones
// belong on the blocking pool, the three synchronous ones run on the main
// thread as the router calls them.
namespace velquist_lib::commands::client_sqlite {

using velquist_lib::client_sqlite::ClientSqliteOperationContext;
using velquist_lib::client_sqlite::ClientSqliteState;
using velquist_lib::client_sqlite::ClientSqliteStatement;
using velquist_lib::client_sqlite::ClientSqliteWriteFence;

// Opens (or finds open) the client database and answers its URL text, the
// key the statement commands use; a failure is the ClientDatabaseFailure
// record.
core::Result<core::Json, core::Json> client_sqlite_load_client_db(ClientSqliteState& state);

// The client database URL ("sqlite:" and the percent-encoded path); creates
// the data directory, opens nothing.
core::Result<core::Json> get_client_sqlite_db_url(ClientSqliteState& state);

// Opens an extension database; answers `db` unchanged.
core::Result<core::Json> client_sqlite_load(ClientSqliteState& state, std::string_view db);

// Opens the cache database; answers {db, objectsDir}.
core::Result<core::Json> client_sqlite_load_cache_db(ClientSqliteState& state);

core::Result<core::Json> client_sqlite_select(ClientSqliteState& state, std::string_view db,
                                              std::string_view query, const core::Json& values);

// The rows as JSON text (the answer's value already written).
core::Result<std::string> client_sqlite_select_json_text(ClientSqliteState& state,
                                                         std::string_view db,
                                                         std::string_view query,
                                                         const core::Json& values);

core::Result<core::Json> client_sqlite_execute(
    ClientSqliteState& state, std::string_view db, std::string_view query, const core::Json& values,
    const std::optional<ClientSqliteOperationContext>& context);

core::Result<core::Json> client_sqlite_execute_transaction(
    ClientSqliteState& state, std::string_view db,
    const std::vector<ClientSqliteStatement>& statements);

// The same reply as JSON text, written straight from the results.
core::Result<std::string> client_sqlite_execute_transaction_json_text(
    ClientSqliteState& state, std::string_view db,
    const std::vector<ClientSqliteStatement>& statements);

core::Result<core::Json> client_sqlite_register_write_fence(ClientSqliteState& state,
                                                            std::string_view db,
                                                            const ClientSqliteWriteFence& fence);

core::Result<core::Json> client_sqlite_clear_write_fence(ClientSqliteState& state,
                                                         std::string_view db,
                                                         const ClientSqliteWriteFence& fence);

core::Result<core::Json> client_sqlite_execute_fenced(
    ClientSqliteState& state, std::string_view db, std::string_view query, const core::Json& values,
    const ClientSqliteWriteFence& fence,
    const std::optional<std::vector<ClientSqliteStatement>>& following_statements);

// Without `db` every open database. Answers true.
core::Result<core::Json> client_sqlite_close(ClientSqliteState& state,
                                             const std::optional<std::string>& db);

}  // namespace velquist_lib::commands::client_sqlite
