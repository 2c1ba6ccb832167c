#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/client_sqlite/sqlite_url.h"
#include "src/shell/command_answer.h"
#include "src/client_sqlite/client_sqlite.h"
#include "src/core/json_decode.h"
#include "src/commands/client_sqlite_ipc.h"

namespace velquist_lib::command_wrappers {

namespace sqlite = velquist_lib::commands::client_sqlite;
using velquist_lib::client_sqlite::ClientSqliteState;

namespace {

template <class T>
core::Result<T, core::Json> sqlite_arg(const shell::Invoke& call, std::string_view key) {
  const core::Json* member = TRY(shell::find_argument(call, call.command, key, false));
  auto value = core::decode_json<T>(*member);
  if (!value) return core::fail(shell::invalid_args(call.command, key, value.error().text()));
  return std::move(*value);
}

// Absent or null: none.
template <class T>
core::Result<std::optional<T>, core::Json> sqlite_optional_arg(const shell::Invoke& call,
                                                               std::string_view key) {
  const core::Json* member = TRY(shell::find_argument(call, call.command, key, true));
  if (!member || member->is_null()) return std::optional<T>();
  auto value = core::decode_json<T>(*member);
  if (!value) return core::fail(shell::invalid_args(call.command, key, value.error().text()));
  return std::optional<T>(std::move(*value));
}

// `values`: a required array (null is refused).
core::Result<core::Json, core::Json> values_arg(const shell::Invoke& call) {
  const std::vector<core::Json> values = TRY(sqlite_arg<std::vector<core::Json>>(call, "values"));
  return core::Json(values);
}

using SqliteBody = std::function<core::Result<core::Json>(ClientSqliteState&)>;

// The asynchronous commands: the arguments are decoded on the calling task,
// the body runs in its database's lane (never on the shared blocking pool,
// which the key/value commands need while SQL waits for its connection) and
// answers from there. `db` empty: no lane, as for closing every database.
template <typename Answer>
void run_answer_in_lane(shell::Invoke& call, std::string_view db,
                        std::function<core::Result<Answer>(ClientSqliteState&)> body,
                        void (shell::Responder::*resolve)(Answer) const) {
  ClientSqliteState& state = call.app->state<ClientSqliteState>();
  const std::string lane = db.empty() ? std::string() : velquist_lib::client_sqlite::sqlite_database_key(db);
  state.command_lanes.run(lane, [&state, command = call.command, body = std::move(body),
                                 responder = call.responder, resolve] {
    try {
      auto reply = body(state);
      if (!reply) {
        responder.reject(std::move(reply).error());
        return;
      }
      (responder.*resolve)(std::move(*reply));
    } catch (const std::exception& fault) {
      responder.reject(fmt::format("run {} blocking worker: {}", command, fault.what()));
      throw;
    }
  });
}

void run_in_lane(shell::Invoke& call, std::string_view db, SqliteBody body) {
  run_answer_in_lane<core::Json>(call, db, std::move(body), &shell::Responder::resolve);
}

// As run_in_lane for a body whose answer is JSON text already written.
void run_text_in_lane(shell::Invoke& call, std::string_view db,
                      std::function<core::Result<std::string>(ClientSqliteState&)> body) {
  run_answer_in_lane<std::string>(call, db, std::move(body), &shell::Responder::resolve_json_text);
}

// The synchronous commands run on the main thread as the router calls them.
void run_here(shell::Invoke& call, const SqliteBody& body) {
  shell::answer(call, body(call.app->state<ClientSqliteState>()));
}

}  // namespace

void get_client_sqlite_db_url(shell::Invoke call) {
  run_here(call, [](ClientSqliteState& state) { return sqlite::get_client_sqlite_db_url(state); });
}

void client_sqlite_load(shell::Invoke call) {
  auto db = sqlite_arg<std::string>(call, "db");
  if (!shell::decoded_or_rejected(call, db)) return;
  run_here(call, [&](ClientSqliteState& state) { return sqlite::client_sqlite_load(state, *db); });
}

void client_sqlite_load_cache_db(shell::Invoke call) {
  run_here(call, [](ClientSqliteState& state) { return sqlite::client_sqlite_load_cache_db(state); });
}

void client_sqlite_load_client_db(shell::Invoke call) {
  ClientSqliteState& state = call.app->state<ClientSqliteState>();
  call.app->runtime().spawn_blocking([&state, responder = call.responder] {
    responder.respond(sqlite::client_sqlite_load_client_db(state));
  });
}

void client_sqlite_select(shell::Invoke call) {
  struct Args {
    std::string db;
    std::string query;
    core::Json values;
  };
  auto args = [&]() -> core::Result<Args, core::Json> {
    Args out;
    out.db = TRY(sqlite_arg<std::string>(call, "db"));
    out.query = TRY(sqlite_arg<std::string>(call, "query"));
    out.values = TRY(values_arg(call));
    return out;
  }();
  if (!shell::decoded_or_rejected(call, args)) return;
  const std::string lane_db = args->db;  // read before the body takes the arguments
  // The rows go straight to JSON text: no value tree is built for them.
  run_text_in_lane(call, lane_db, [args = std::move(*args)](ClientSqliteState& state) {
    return sqlite::client_sqlite_select_json_text(state, args.db, args.query, args.values);
  });
}

void client_sqlite_execute(shell::Invoke call) {
  struct Args {
    std::string db;
    std::string query;
    core::Json values;
    std::optional<sqlite::ClientSqliteOperationContext> context;
  };
  auto args = [&]() -> core::Result<Args, core::Json> {
    Args out;
    out.db = TRY(sqlite_arg<std::string>(call, "db"));
    out.query = TRY(sqlite_arg<std::string>(call, "query"));
    out.values = TRY(values_arg(call));
    out.context = TRY(sqlite_optional_arg<sqlite::ClientSqliteOperationContext>(call, "operationContext"));
    return out;
  }();
  if (!shell::decoded_or_rejected(call, args)) return;
  const std::string lane_db = args->db;  // read before the body takes the arguments
  run_in_lane(call, lane_db, [args = std::move(*args)](ClientSqliteState& state) {
    return sqlite::client_sqlite_execute(state, args.db, args.query, args.values, args.context);
  });
}

void client_sqlite_execute_transaction(shell::Invoke call) {
  struct Args {
    std::string db;
    std::vector<sqlite::ClientSqliteStatement> statements;
  };
  auto args = [&]() -> core::Result<Args, core::Json> {
    Args out;
    out.db = TRY(sqlite_arg<std::string>(call, "db"));
    out.statements = TRY(sqlite_arg<std::vector<sqlite::ClientSqliteStatement>>(call, "statements"));
    return out;
  }();
  if (!shell::decoded_or_rejected(call, args)) return;
  const std::string lane_db = args->db;  // read before the body takes the arguments
  run_in_lane(call, lane_db, [args = std::move(*args)](ClientSqliteState& state) {
    return sqlite::client_sqlite_execute_transaction(state, args.db, args.statements);
  });
}

namespace {

// The {db, fence} arguments both fence commands take.
core::Result<std::pair<std::string, sqlite::ClientSqliteWriteFence>, core::Json> decode_db_and_fence(
    const shell::Invoke& call) {
  std::string db = TRY(sqlite_arg<std::string>(call, "db"));
  auto fence = TRY(sqlite_arg<sqlite::ClientSqliteWriteFence>(call, "fence"));
  return std::pair{std::move(db), std::move(fence)};
}

}  // namespace

void client_sqlite_register_write_fence(shell::Invoke call) {
  auto args = decode_db_and_fence(call);
  if (!shell::decoded_or_rejected(call, args)) return;
  const std::string lane_db = args->first;  // read before the body takes the arguments
  run_in_lane(call, lane_db, [args = std::move(*args)](ClientSqliteState& state) {
    return sqlite::client_sqlite_register_write_fence(state, args.first, args.second);
  });
}

void client_sqlite_clear_write_fence(shell::Invoke call) {
  auto args = decode_db_and_fence(call);
  if (!shell::decoded_or_rejected(call, args)) return;
  const std::string lane_db = args->first;  // read before the body takes the arguments
  run_in_lane(call, lane_db, [args = std::move(*args)](ClientSqliteState& state) {
    return sqlite::client_sqlite_clear_write_fence(state, args.first, args.second);
  });
}

void client_sqlite_execute_fenced(shell::Invoke call) {
  struct Args {
    std::string db;
    std::string query;
    core::Json values;
    sqlite::ClientSqliteWriteFence fence;
    std::optional<std::vector<sqlite::ClientSqliteStatement>> following;
  };
  auto args = [&]() -> core::Result<Args, core::Json> {
    Args out;
    out.db = TRY(sqlite_arg<std::string>(call, "db"));
    out.query = TRY(sqlite_arg<std::string>(call, "query"));
    out.values = TRY(values_arg(call));
    out.fence = TRY(sqlite_arg<sqlite::ClientSqliteWriteFence>(call, "fence"));
    out.following =
        TRY(sqlite_optional_arg<std::vector<sqlite::ClientSqliteStatement>>(call, "followingStatements"));
    return out;
  }();
  if (!shell::decoded_or_rejected(call, args)) return;
  const std::string lane_db = args->db;  // read before the body takes the arguments
  run_in_lane(call, lane_db, [args = std::move(*args)](ClientSqliteState& state) {
    return sqlite::client_sqlite_execute_fenced(state, args.db, args.query, args.values, args.fence,
                                                args.following);
  });
}

void client_sqlite_close(shell::Invoke call) {
  auto db = sqlite_optional_arg<std::string>(call, "db");
  if (!shell::decoded_or_rejected(call, db)) return;
  run_in_lane(call, {}, [db = std::move(*db)](ClientSqliteState& state) {
    return sqlite::client_sqlite_close(state, db);
  });
}

}  // namespace velquist_lib::command_wrappers
