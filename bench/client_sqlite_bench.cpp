// Client SQLite throughput through the command bodies the renderer calls:
// inserts in one transaction and one by one (each its own commit), and a
// select of 10,000 rows answered as JSON text.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/client_sqlite/client_sqlite_records.h"
#include "src/client_sqlite/close_database.h"
#include "src/client_sqlite/open_database.h"
#include "src/client_sqlite/statements.h"
#include "src/core/json.h"
#include "src/core/uuid.h"

namespace {

namespace fs = std::filesystem;
namespace db = velquist_lib::client_sqlite;
using core::Json;

// An extension database in a fresh temporary storage layout.
class BenchDatabase {
 public:
  BenchDatabase()
      : root_(fs::temp_directory_path() / ("velquist-sql-bench-" + core::Uuid::random_v4().simple_text())),
        state_(db::fixed_client_sqlite_paths(root_ / "data", root_ / "cache", root_ / "plugins")),
        url_("sqlite:" + (root_ / "plugins" / "bench" / "data.db").string()) {
    if (!db::open_client_sqlite_database(state_, url_, db::ClientSqliteDatabaseKind::extension)) std::abort();
    execute("CREATE TABLE entries (id INTEGER PRIMARY KEY, key TEXT NOT NULL, value TEXT, size INTEGER, "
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

constexpr std::string_view insert_sql = "INSERT INTO entries (key, value, size, score) VALUES (?, ?, ?, ?)";

Json insert_values(std::int64_t i) {
  return Json::array({"key-" + std::to_string(i), "{\"text\":\"value number " + std::to_string(i) + "\"}", i, 0.5 * i});
}

void BM_ClientSqliteInsertsInOneTransaction(benchmark::State& state) {
  BenchDatabase database;
  const auto rows = state.range(0);
  std::vector<db::ClientSqliteStatement> statements;
  for (std::int64_t i = 0; i < rows; ++i) statements.push_back({std::string(insert_sql), insert_values(i)});
  for (auto _ : state) {
    auto results = db::client_sqlite_execute_transaction(database.state(), database.url(), statements);
    if (!results) state.SkipWithError(results.error().c_str());
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ClientSqliteInsertsInOneTransaction)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClientSqliteInsertsOneByOne(benchmark::State& state) {
  BenchDatabase database;
  std::int64_t i = 0;
  for (auto _ : state) {
    auto result = db::client_sqlite_execute(database.state(), database.url(), insert_sql, insert_values(i++),
                                            std::nullopt);
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClientSqliteInsertsOneByOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClientSqliteSelectTenThousandRowsAsJson(benchmark::State& state) {
  BenchDatabase database;
  constexpr std::int64_t rows = 10'000;
  std::vector<db::ClientSqliteStatement> statements;
  for (std::int64_t i = 0; i < rows; ++i) statements.push_back({std::string(insert_sql), insert_values(i)});
  if (!db::client_sqlite_execute_transaction(database.state(), database.url(), statements)) std::abort();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto selected = db::client_sqlite_select(database.state(), database.url(),
                                             "SELECT id, key, value, size, score FROM entries", Json::array());
    if (!selected) state.SkipWithError(selected.error().c_str());
    const std::string reply = core::write_json(*selected);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ClientSqliteSelectTenThousandRowsAsJson)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
