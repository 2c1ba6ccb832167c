// Client SQLite throughput through the command bodies the renderer calls:
// inserts in one transaction and one by one (each its own commit), and a
// select of 10,000 rows answered as JSON text, beside the same select through
// a JSON value tree and the floor (raw sqlite3_step writing the same text).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/beside_floor.h"
#include "src/client_sqlite/client_sqlite.h"
#include "src/client_sqlite/client_sqlite_records.h"
#include "src/client_sqlite/close_database.h"
#include "src/client_sqlite/open_database.h"
#include "src/client_sqlite/sql_json.h"
#include "src/client_sqlite/statement_list_text.h"
#include "src/client_sqlite/statements.h"
#include "src/core/json.h"
#include "src/core/json_decode.h"
#include "src/core/json_reader.h"
#include "src/core/json_text.h"
#include "src/core/utf.h"
#include "src/core/uuid.h"

namespace {

namespace fs = std::filesystem;
namespace db = velquist_lib::client_sqlite;
using core::Json;

// An extension database in a fresh temporary storage layout.
class BenchDatabase {
 public:
  BenchDatabase()
      : root_(fs::temp_directory_path() /
              ("velquist-sql-bench-" + core::Uuid::random_v4().simple_text())),
        state_(db::fixed_client_sqlite_paths(root_ / "data", root_ / "cache", root_ / "plugins")),
        url_("sqlite:" + (root_ / "plugins" / "bench" / "data.db").string()) {
    if (!db::open_client_sqlite_database(state_, url_, db::ClientSqliteDatabaseKind::extension))
      std::abort();
    execute(
        "CREATE TABLE entries (id INTEGER PRIMARY KEY, key TEXT NOT NULL, value TEXT, size "
        "INTEGER, "
        "score REAL)");
  }
  ~BenchDatabase() {
    (void)db::close_client_sqlite_databases(state_, std::nullopt);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void execute(std::string_view sql, const Json& values = Json::array()) {
    if (!db::client_sqlite_execute(state_, url_, sql, values, std::nullopt)) std::abort();
  }

  db::ClientSqliteState& state() { return state_; }
  const std::string& url() const { return url_; }

 private:
  fs::path root_;
  db::ClientSqliteState state_;
  std::string url_;
};

constexpr std::string_view insert_sql =
    "INSERT INTO entries (key, value, size, score) VALUES (?, ?, ?, ?)";

Json insert_values(std::int64_t i) {
  return Json::array({"key-" + std::to_string(i),
                      "{\"text\":\"value number " + std::to_string(i) + "\"}", i, 0.5 * i});
}

void BM_ClientSqliteInsertsInOneTransaction(benchmark::State& state) {
  BenchDatabase database;
  const auto rows = state.range(0);
  std::vector<db::ClientSqliteStatement> statements;
  for (std::int64_t i = 0; i < rows; ++i)
    statements.push_back({std::string(insert_sql), db::json_parameters(insert_values(i))});
  for (auto _ : state) {
    auto results =
        db::client_sqlite_execute_transaction(database.state(), database.url(), statements);
    if (!results) state.SkipWithError(results.error().c_str());
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ClientSqliteInsertsInOneTransaction)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The call's arguments as the page writes them: `statements` of 1000
// {query, values} records with one INSERT text.
std::string transaction_call_text(std::string_view db, std::int64_t first, std::int64_t rows) {
  core::Json statements = core::Json::array();
  for (std::int64_t i = first; i < first + rows; ++i)
    statements.push_back({{"query", insert_sql}, {"values", insert_values(i)}});
  return core::write_json({{"db", db}, {"statements", std::move(statements)}});
}

// The native part of the page's call, from the arguments' text to the
// answer's text (read, decoded, run, answered), beside the floor of the same
// rows: one statement prepared once, then bound, stepped and reset for each
// row inside BEGIN and COMMIT, on a connection of its own to a file in the
// same folder with the same journal settings. Taken in turn each iteration;
// counters are medians in milliseconds.
void BM_ClientSqliteTransactionCallBesideRawInserts(benchmark::State& state) {
  BenchDatabase database;
  const auto rows = state.range(0);
  const std::string path = database.url().substr(std::string_view("sqlite:").size());
  const std::string floor_path = path.substr(0, path.rfind('/')) + "/floor.db";
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(floor_path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK ||
      sqlite3_exec(connection,
                   "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; CREATE TABLE entries (id "
                   "INTEGER PRIMARY KEY, key TEXT NOT NULL, value TEXT, size INTEGER, score REAL)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::abort();
  }
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(connection, insert_sql.data(), static_cast<int>(insert_sql.size()),
                         &insert, nullptr) != SQLITE_OK) {
    std::abort();
  }
  bench::BesideFloor repetitions;
  std::int64_t next = 0;
  std::size_t answer_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = transaction_call_text(database.url(), next, rows);
    std::vector<std::string> keys, values;
    for (std::int64_t i = next; i < next + rows; ++i) {
      keys.push_back("key-" + std::to_string(i));
      values.push_back("{\"text\":\"value number " + std::to_string(i) + "\"}");
    }
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    {
      // As the program reads the call: checked by the reader's rules, no value
      // tree built, then read straight into the records.
      if (!core::read_json(text, core::JsonReadOptions{.unbuilt_at = 0})) std::abort();
      auto args = db::read_statement_list_text(text);
      if (!args) std::abort();
      auto reply =
          velquist_lib::commands::client_sqlite::client_sqlite_execute_transaction_json_text(
              database.state(), args->db, args->statements);
      if (!reply) {
        state.SkipWithError(reply.error().c_str());
        break;
      }
      answer_bytes = reply->size();
      benchmark::DoNotOptimize(*reply);
    }
    const auto ran = std::chrono::steady_clock::now();
    sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr);
    for (std::int64_t k = 0; k < rows; ++k) {
      const auto& key = keys[static_cast<std::size_t>(k)];
      const auto& value = values[static_cast<std::size_t>(k)];
      sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, next + k);
      sqlite3_bind_double(insert, 4, 0.5 * static_cast<double>(next + k));
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    if (sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    const auto floored = std::chrono::steady_clock::now();
    next += rows;
    repetitions.add(std::chrono::duration<double, std::milli>(ran - started).count(),
                    std::chrono::duration<double, std::milli>(floored - ran).count());
  }
  sqlite3_finalize(insert);
  sqlite3_close(connection);
  repetitions.report(state, "ms");
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}
BENCHMARK(BM_ClientSqliteTransactionCallBesideRawInserts)
    ->Arg(1000)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Runs `read` on a new call text of 1000 inserts each round, untimed while
// the text is written.
template <typename Read>
void each_new_transaction_text(benchmark::State& state, Read read) {
  std::int64_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = transaction_call_text("sqlite:x.db", next, 1000);
    next += 1000;
    state.ResumeTiming();
    read(text);
  }
}

// The arguments of 1000 inserts read as the program reads them: the message's
// check by the reader's rules without a value tree, then the records straight
// from the text; a new text each round.
void BM_ClientSqliteTransactionArgumentsFromText(benchmark::State& state) {
  each_new_transaction_text(state, [](const std::string& text) {
    if (!core::read_json(text, core::JsonReadOptions{.unbuilt_at = 0})) std::abort();
    auto args = db::read_statement_list_text(text);
    if (!args) std::abort();
    benchmark::DoNotOptimize(args);
  });
}
BENCHMARK(BM_ClientSqliteTransactionArgumentsFromText)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same through the value tree and its decoding, as they were read
// before, kept to show the difference in one run.
void BM_ClientSqliteTransactionArgumentsThroughJsonTree(benchmark::State& state) {
  each_new_transaction_text(state, [](const std::string& text) {
    auto payload = core::read_json(text, core::JsonReadOptions{});
    if (!payload) std::abort();
    auto statements =
        core::decode_json<std::vector<db::ClientSqliteStatement>>((*payload)["statements"]);
    if (!statements) std::abort();
    benchmark::DoNotOptimize(statements);
  });
}
BENCHMARK(BM_ClientSqliteTransactionArgumentsThroughJsonTree)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ClientSqliteInsertsOneByOne(benchmark::State& state) {
  BenchDatabase database;
  std::int64_t i = 0;
  for (auto _ : state) {
    auto result = db::client_sqlite_execute(database.state(), database.url(), insert_sql,
                                            insert_values(i++), std::nullopt);
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClientSqliteInsertsOneByOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr std::string_view select_sql = "SELECT id, key, value, size, score FROM entries";
constexpr std::int64_t select_rows = 10'000;

// One shared database of 10,000 rows for the select figures.
BenchDatabase& select_database() {
  static BenchDatabase database;
  static const bool seeded = [] {
    std::vector<db::ClientSqliteStatement> statements;
    for (std::int64_t i = 0; i < select_rows; ++i)
      statements.push_back({std::string(insert_sql), db::json_parameters(insert_values(i))});
    return db::client_sqlite_execute_transaction(database.state(), database.url(), statements)
        .has_value();
  }();
  if (!seeded) std::abort();
  return database;
}

// The answer text the command sends: rows written straight to JSON text.
void BM_ClientSqliteSelectTenThousandRowsAsJson(benchmark::State& state) {
  BenchDatabase& database = select_database();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto reply = db::client_sqlite_select_json_text(database.state(), database.url(), select_sql,
                                                    Json::array());
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    bytes = reply->size();
    benchmark::DoNotOptimize(*reply);
  }
  state.SetItemsProcessed(state.iterations() * select_rows);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ClientSqliteSelectTenThousandRowsAsJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same answer through a JSON value tree, then written: how it was built
// before, kept to show the difference in one run.
void BM_ClientSqliteSelectTenThousandRowsThroughJsonTree(benchmark::State& state) {
  BenchDatabase& database = select_database();
  for (auto _ : state) {
    auto selected =
        db::client_sqlite_select(database.state(), database.url(), select_sql, Json::array());
    if (!selected) {
      state.SkipWithError(selected.error().c_str());
      break;
    }
    const std::string reply = core::write_json(*selected);
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations() * select_rows);
}
BENCHMARK(BM_ClientSqliteSelectTenThousandRowsThroughJsonTree)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: sqlite3_step on a connection of its own and the same JSON text
// written into one buffer that keeps its capacity between runs. The text is checked
// against the command's once.
void BM_ClientSqliteSelectFloorRawStepAndText(benchmark::State& state) {
  BenchDatabase& database = select_database();
  const std::string path = database.url().substr(std::string_view("sqlite:").size());
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    std::abort();
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, select_sql.data(), static_cast<int>(select_sql.size()),
                         &statement, nullptr) != SQLITE_OK) {
    std::abort();
  }
  // Members in byte order of the names: id, key, score, size, value.
  constexpr std::array<std::pair<std::string_view, int>, 5> members{
      {{"\"id\":", 0}, {"\"key\":", 1}, {"\"score\":", 4}, {"\"size\":", 3}, {"\"value\":", 2}}};
  std::size_t last_bytes = 0;
  std::string text;
  for (auto _ : state) {
    text.clear();
    text.push_back('[');
    bool first_row = true;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (!first_row) text.push_back(',');
      first_row = false;
      text.push_back('{');
      bool first = true;
      for (const auto& [key, column] : members) {
        if (!first) text.push_back(',');
        first = false;
        text.append(key);
        switch (sqlite3_column_type(statement, column)) {
          case SQLITE_INTEGER:
            core::append_json_integer(text, sqlite3_column_int64(statement, column));
            break;
          case SQLITE_FLOAT:
            core::append_json_double(text, sqlite3_column_double(statement, column));
            break;
          case SQLITE_TEXT: {
            const std::string_view value(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            if (core::is_valid_utf8(value)) {
              core::append_json_utf8_string(text, value);
            } else {
              text.append("null");
            }
            break;
          }
          default:
            text.append("null");
            break;
        }
      }
      text.push_back('}');
    }
    text.push_back(']');
    sqlite3_reset(statement);
    last_bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  static const bool same = [&] {
    auto reply = db::client_sqlite_select_json_text(database.state(), database.url(), select_sql,
                                                    Json::array());
    auto tree =
        db::client_sqlite_select(database.state(), database.url(), select_sql, Json::array());
    return reply && tree && *reply == text && core::write_json(*tree) == text;
  }();
  if (!same) state.SkipWithError("the floor's text differs from the command's");
  sqlite3_finalize(statement);
  sqlite3_close(connection);
  state.SetItemsProcessed(state.iterations() * select_rows);
  state.counters["reply_bytes"] = static_cast<double>(last_bytes);
}
BENCHMARK(BM_ClientSqliteSelectFloorRawStepAndText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
