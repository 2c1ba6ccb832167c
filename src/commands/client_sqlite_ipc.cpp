#include "src/commands/client_sqlite_ipc.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/client_sqlite/client_sqlite.h"
#include "src/client_sqlite/client_sqlite_state.h"
#include "src/client_sqlite/sql_command_lanes.h"
#include "src/client_sqlite/sqlite_url.h"
#include "src/client_sqlite/statement_list_text.h"
#include "src/core/json_decode.h"

namespace velquist_lib::commands::client_sqlite {

namespace {

using State = ClientSqliteState;

// `values`: a required array (null is refused).
core::Result<core::Json, core::JsonError> read_values(const core::Json& json) {
  return core::Json(TRY(core::decode_json<std::vector<core::Json>>(json)));
}

struct DbArgs {
  std::string db;
};

struct StatementArgs {
  std::string db;
  std::string query;
  core::Json values;
};

struct ExecuteArgs {
  std::string db;
  std::string query;
  core::Json values;
  std::optional<ClientSqliteOperationContext> context;
};

struct TransactionArgs {
  std::string db;
  std::vector<ClientSqliteStatement> statements;
};

struct FenceArgs {
  std::string db;
  ClientSqliteWriteFence fence;
};

struct FencedArgs {
  std::string db;
  std::string query;
  core::Json values;
  ClientSqliteWriteFence fence;
  std::optional<std::vector<ClientSqliteStatement>> following;
};

// Without `db`: every open database.
struct CloseArgs {
  std::optional<std::string> db;
};

shell::ArgStatus read_args(const shell::ArgReader& in, DbArgs& args) {
  return in.read({{"db", args.db}});
}
shell::ArgStatus read_args(const shell::ArgReader& in, StatementArgs& args) {
  return in.read({{"db", args.db}, {"query", args.query}, {"values", args.values, &read_values}});
}
shell::ArgStatus read_args(const shell::ArgReader& in, ExecuteArgs& args) {
  TRY(in.read({{"db", args.db},
               {"query", args.query},
               {"values", args.values, &read_values},
               {"operationContext", args.context}}));
  return in.refuse_repeated_members("operationContext");
}
shell::ArgStatus read_args(const shell::ArgReader& in, TransactionArgs& args) {
  if (const std::string* text = in.payload_text()) {
    if (auto read = velquist_lib::client_sqlite::read_statement_list_text(*text)) {
      args.db = std::move(read->db);
      args.statements = std::move(read->statements);
      return in.refuse_repeated_members("statements");
    }
    // Any other shape, a faulty one included, is read from its value tree, so
    // its failure reads as it always has.
    auto tree = core::parse_json(*text);
    if (!tree) return core::fail(in.invalid("statements", tree.error().text()));
    const shell::InvokeBody body{std::in_place_index<0>, std::move(*tree)};
    return read_args(shell::ArgReader(body, in.command(), in.repeated_keys()), args);
  }
  TRY(in.read({{"db", args.db}, {"statements", args.statements}}));
  return in.refuse_repeated_members("statements");
}
shell::ArgStatus read_args(const shell::ArgReader& in, FenceArgs& args) {
  TRY(in.read({{"db", args.db}, {"fence", args.fence}}));
  return in.refuse_repeated_members("fence");
}
shell::ArgStatus read_args(const shell::ArgReader& in, FencedArgs& args) {
  TRY(in.read({{"db", args.db},
               {"query", args.query},
               {"values", args.values, &read_values},
               {"fence", args.fence},
               {"followingStatements", args.following}}));
  TRY(in.refuse_repeated_members("fence"));
  return in.refuse_repeated_members("followingStatements");
}
shell::ArgStatus read_args(const shell::ArgReader& in, CloseArgs& args) {
  return in.read({{"db", args.db}});
}

// The lane of the database the arguments name.
std::string lane_of(const DbArgs& args) {
  return velquist_lib::client_sqlite::sqlite_database_key(args.db);
}
// A select reads: on a database with readers it runs beside the writes.
std::string lane_of(const StatementArgs& args) {
  return velquist_lib::client_sqlite::reading_lane_name(
      velquist_lib::client_sqlite::sqlite_database_key(args.db));
}
std::string lane_of(const ExecuteArgs& args) {
  return velquist_lib::client_sqlite::sqlite_database_key(args.db);
}
std::string lane_of(const TransactionArgs& args) {
  return velquist_lib::client_sqlite::sqlite_database_key(args.db);
}
std::string lane_of(const FenceArgs& args) {
  return velquist_lib::client_sqlite::sqlite_database_key(args.db);
}
std::string lane_of(const FencedArgs& args) {
  return velquist_lib::client_sqlite::sqlite_database_key(args.db);
}
// Closing waits for whatever holds a connection: no lane.
std::string lane_of(const CloseArgs&) {
  return {};
}

using shell::NoArgs;
constexpr shell::RunsOn here = shell::RunsOn::arrival;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<State>("client_sqlite")
      .lanes([](State& state, const std::string& lane, std::function<void()> task) {
        const auto read_on = velquist_lib::client_sqlite::read_lane_of(lane);
        if (!read_on) {
          state.command_lanes.run(lane, std::move(task));
        } else if (velquist_lib::client_sqlite::has_client_sqlite_readers(state, *read_on)) {
          state.command_lanes.run_read(*read_on, std::move(task));
        } else {
          // One connection: the read keeps its place among the writes.
          state.command_lanes.run(*read_on, std::move(task));
        }
      })
      .row<NoArgs>("get_client_sqlite_db_url", here,
                   [](State& state, NoArgs) { return get_client_sqlite_db_url(state); })
      .row<DbArgs>("client_sqlite_load", here,
                   [](State& state, DbArgs args) { return client_sqlite_load(state, args.db); })
      // Opening a database takes milliseconds the main thread's other calls would wait.
      .row<NoArgs>("client_sqlite_load_cache_db", shell::RunsOn::blocking_pool,
                   [](State& state, NoArgs) { return client_sqlite_load_cache_db(state); })
      .row<NoArgs>("client_sqlite_load_client_db", shell::RunsOn::blocking_pool,
                   [](State& state, NoArgs) { return client_sqlite_load_client_db(state); })
      // The rows go straight to JSON text: no value tree is built for them.
      .lane_row<StatementArgs>(
          "client_sqlite_select",
          [](State& state, StatementArgs args) -> core::Result<shell::JsonText> {
            return shell::JsonText{
                TRY(client_sqlite_select_json_text(state, args.db, args.query, args.values))};
          })
      .lane_row<ExecuteArgs>("client_sqlite_execute",
                             [](State& state, ExecuteArgs args) {
                               return client_sqlite_execute(state, args.db, args.query, args.values,
                                                            args.context);
                             })
      // One result per statement: written as text, not built as a value tree.
      // Its statements are read straight from the call's text.
      .lane_row_from_text<TransactionArgs>(
          "client_sqlite_execute_transaction",
          [](State& state, TransactionArgs args) -> core::Result<shell::JsonText> {
            return shell::JsonText{
                TRY(client_sqlite_execute_transaction_json_text(state, args.db, args.statements))};
          })
      .lane_row<FenceArgs>("client_sqlite_register_write_fence",
                           [](State& state, FenceArgs args) {
                             return client_sqlite_register_write_fence(state, args.db, args.fence);
                           })
      .lane_row<FenceArgs>("client_sqlite_clear_write_fence",
                           [](State& state, FenceArgs args) {
                             return client_sqlite_clear_write_fence(state, args.db, args.fence);
                           })
      .lane_row<FencedArgs>("client_sqlite_execute_fenced",
                            [](State& state, FencedArgs args) {
                              return client_sqlite_execute_fenced(state, args.db, args.query,
                                                                  args.values, args.fence,
                                                                  args.following);
                            })
      .lane_row<CloseArgs>(
          "client_sqlite_close",
          [](State& state, CloseArgs args) { return client_sqlite_close(state, args.db); })
      .done();
}

}  // namespace velquist_lib::commands::client_sqlite
