// The client database for the renderer's table tests: opens (and migrates)
// velquist.db under the given folder through the product's own modules, then
// answers one JSON request a line on standard input with one JSON line:
//   {"id":1,"op":"select","query":"...","values":[...]}   -> {"id":1,"ok":[rows]}
//   {"id":2,"op":"execute","query":"...","values":[...]}  ->
//   {"id":2,"ok":{"rowsAffected":..,"lastInsertId":..}}
//   {"id":3,"op":"transaction","statements":[{"query":..,"values":[..]}]} ->
//   {"id":3,"ok":[results]}
//   {"id":4,"op":"registerFence","fence":{"key":..,"token":..}} -> {"id":4,"ok":null}
//   {"id":5,"op":"executeFenced","query":..,"values":[..],"fence":{..}} ->
//   {"id":5,"ok":{"committed":..,..}}
//   {"id":6,"op":"clearFence","fence":{..}} -> {"id":6,"ok":true|false}
//   {"id":7,"op":"floorSelect","query":"...","values":[...]} -> {"id":7,"ok":{"rows":n}}
// floorSelect is the benchmarks' floor: the same statement stepped through the
// bare SQLite C API on a connection of its own, every column read, no JSON.
// A failure answers {"id":..,"error":"text"}, with the text the IPC command gives.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "src/client_sqlite/client_sqlite_records.h"
#include "src/client_sqlite/client_sqlite_state.h"
#include "src/client_sqlite/database_kind.h"
#include "src/client_sqlite/open_database.h"
#include "src/client_sqlite/sql_json.h"
#include "src/client_sqlite/sqlite_url.h"
#include "src/client_sqlite/statements.h"
#include "src/client_sqlite/storage_paths.h"
#include "src/client_sqlite/write_fences.h"
#include "src/core/json.h"

namespace {

namespace fs = std::filesystem;
namespace db = velquist_lib::client_sqlite;

core::Json answer(const core::Json& id, core::Result<core::Json> result) {
  core::Json line = core::Json::object();
  line["id"] = id;
  if (result)
    line["ok"] = std::move(*result);
  else
    line["error"] = result.error();
  return line;
}

// A read-only connection of the bare C API on the database file, opened on first use.
class FloorConnection {
 public:
  explicit FloorConnection(fs::path file) : file_(std::move(file)) {}
  ~FloorConnection() { sqlite3_close(db_); }
  FloorConnection(const FloorConnection&) = delete;
  FloorConnection& operator=(const FloorConnection&) = delete;

  core::Result<core::Json> select(const std::string& query, const core::Json& values) {
    if (db_ == nullptr &&
        sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      return core::fail(std::string("floor open: ") + sqlite3_errmsg(db_));
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, query.c_str(), static_cast<int>(query.size()), &statement,
                           nullptr) != SQLITE_OK)
      return core::fail(std::string("floor prepare: ") + sqlite3_errmsg(db_));
    int index = 1;
    for (const auto& value : values) {
      if (value.is_number_integer() || value.is_boolean())
        sqlite3_bind_int64(statement, index,
                           value.is_boolean() ? value.get<bool>() : value.get<std::int64_t>());
      else if (value.is_number())
        sqlite3_bind_double(statement, index, value.get<double>());
      else if (value.is_string())
        sqlite3_bind_text(statement, index, value.get_ref<const std::string&>().c_str(), -1,
                          SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(statement, index);
      ++index;
    }
    std::int64_t rows = 0;
    std::size_t bytes = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      ++rows;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) continue;
        (void)sqlite3_column_text(statement, column);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      }
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) return core::fail(std::string("floor step: ") + sqlite3_errmsg(db_));
    return core::Json{{"rows", rows}, {"bytes", bytes}};
  }

 private:
  fs::path file_;
  sqlite3* db_ = nullptr;
};

core::Result<core::Json> run(db::ClientSqliteState& state, const std::string& url,
                             FloorConnection& floor, const core::Json& request) {
  const std::string op = request.value("op", "");
  const core::Json values = request.contains("values") ? request["values"] : core::Json::array();
  if (op == "select")
    return db::client_sqlite_select(state, url, request.value("query", ""), values);
  if (op == "floorSelect") return floor.select(request.value("query", ""), values);
  if (op == "execute") {
    const auto done = TRY(
        db::client_sqlite_execute(state, url, request.value("query", ""), values, std::nullopt));
    core::Json json;
    to_json(json, done);
    return json;
  }
  if (op == "transaction") {
    std::vector<db::ClientSqliteStatement> statements;
    for (const auto& item : request.value("statements", core::Json::array())) {
      statements.push_back(
          {item.value("query", ""),
           db::json_parameters(item.contains("values") ? item["values"] : core::Json::array())});
    }
    const auto done = TRY(db::client_sqlite_execute_transaction(state, url, statements));
    core::Json list = core::Json::array();
    for (const auto& one : done) {
      core::Json json;
      to_json(json, one);
      list.push_back(std::move(json));
    }
    return list;
  }
  if (op == "registerFence" || op == "executeFenced" || op == "clearFence") {
    const db::ClientSqliteWriteFence fence{
        request.value("fence", core::Json::object()).value("key", ""),
        request.value("fence", core::Json::object()).value("token", "")};
    if (op == "registerFence") {
      TRY(db::client_sqlite_register_write_fence(state, url, fence));
      return core::Json(nullptr);
    }
    if (op == "clearFence")
      return core::Json(TRY(db::client_sqlite_clear_write_fence(state, url, fence)));
    const auto done = TRY(db::client_sqlite_execute_fenced(state, url, request.value("query", ""),
                                                           values, fence, {}));
    core::Json json;
    to_json(json, done);
    return json;
  }
  return core::fail("unknown op: " + op);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velquist_client_sqlite_line <folder>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  db::ClientSqliteState state(
      db::fixed_client_sqlite_paths(folder / "data", folder / "cache", folder / "plugins"));
  const std::string url = db::sqlite_url_for_path(folder / "data" / "velquist.db");
  if (auto opened =
          db::open_client_sqlite_database(state, url, db::ClientSqliteDatabaseKind::client);
      !opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
    return 1;
  }
  FloorConnection floor(folder / "data" / "velquist.db");
  std::cout << core::write_json(core::Json{{"ready", true}, {"url", url}}) << std::endl;
  for (std::string text; std::getline(std::cin, text);) {
    if (text.empty()) continue;
    auto request = core::parse_json(text);
    if (!request) {
      std::cout << core::write_json(core::Json{{"id", nullptr}, {"error", "not JSON"}})
                << std::endl;
      continue;
    }
    std::cout << core::write_json(
                     answer(request->value("id", core::Json()), run(state, url, floor, *request)))
              << std::endl;
  }
  return 0;
}
