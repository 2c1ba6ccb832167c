#include "src/client_sqlite/client_sqlite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <vector>

#include "src/client_sqlite/client_sqlite_records.h"
#include "src/client_sqlite/shipped_migration.h"
#include "src/client_sqlite/sqlite_url.h"
#include "tests/client_sqlite/sqlite_test_support.h"

namespace {

namespace commands = velquist_lib::commands::client_sqlite;
namespace db = velquist_lib::client_sqlite;
namespace fs = std::filesystem;
using core::Json;

TEST(ClientSqliteCommands, LoadClientDbAnswersTheUrlTheStatementsUse) {
  sqlite_test::Fixture fixture;
  auto url = commands::get_client_sqlite_db_url(fixture.state);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, Json(fixture.layout.client_url()));
  EXPECT_TRUE(fs::is_directory(fixture.layout.data_dir()));
  EXPECT_FALSE(fs::exists(fixture.layout.client_db())) << "it opens nothing";
  EXPECT_EQ(*commands::get_client_sqlite_db_url(fixture.state), *url);

  for (int call = 0; call < 2; ++call) {
    auto loaded = commands::client_sqlite_load_client_db(fixture.state);
    ASSERT_TRUE(loaded) << core::write_json(loaded.error());
    EXPECT_EQ(*loaded, *url);
  }
  const auto rows = commands::client_sqlite_select(fixture.state, url->get<std::string>(),
                                                   "SELECT value FROM app_meta", Json::array());
  EXPECT_EQ(core::write_json(*rows), R"([{"value":"done"}])");
}

TEST(ClientSqliteCommands, LoadClientDbFailureIsTheRecord) {
  sqlite_test::TempLayout layout;
  db::ClientSqlitePaths paths = layout.paths();
  paths.data_dir = []() -> core::Result<fs::path> {
    return core::fail("active durable root is not initialized");
  };
  db::ClientSqliteState state(paths);
  auto loaded = commands::client_sqlite_load_client_db(state);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(
      core::write_json(loaded.error()),
      R"({"code":"desktop_database_init_failed","failedTransition":null,"lastSuccessful":null,)"
      R"("sourceHash":null,"actualHash":null,"cause":"local_database_unavailable"})");
  EXPECT_EQ(commands::get_client_sqlite_db_url(state).error(),
            "active durable root is not initialized");

  // A database with tables but no ledger is refused with the runner's code.
  sqlite_test::Fixture fixture;
  fs::create_directories(fixture.layout.data_dir());
  {
    auto pool = sqlite_test::open_file_pool(fixture.layout.client_db());
    ASSERT_TRUE((*pool->acquire())->execute("CREATE TABLE mine (x)"));
    pool->close();
  }
  loaded = commands::client_sqlite_load_client_db(fixture.state);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error()["code"], "desktop_migration_ledger_missing_nonempty");
  EXPECT_EQ(loaded.error()["failedTransition"], "1");
  EXPECT_EQ(loaded.error()["lastSuccessful"], "none");
  EXPECT_EQ(loaded.error()["sourceHash"],
            std::string(db::embedded_client_migrations()[0].source_hash));
  EXPECT_EQ(loaded.error()["actualHash"], nullptr);
}

TEST(ClientSqliteCommands, LoadOpensOnlyExtensionDatabases) {
  sqlite_test::Fixture fixture;
  const auto& layout = fixture.layout;
  const std::string client_url = layout.client_url();
  EXPECT_EQ(commands::client_sqlite_load(fixture.state, client_url).error(),
            "extension SQLite database must be under plugins dir: " + layout.client_db().string());
  EXPECT_EQ(commands::client_sqlite_load(fixture.state, "sqlite::memory:").error(),
            "SQLite memory databases are not allowed through client path owner IPC");
  // Forward slashes and a second call: one database under the exact text.
  const std::string url = "sqlite:" + layout.plugins_dir().string() + "//ext/./x.db";
  for (int call = 0; call < 2; ++call) {
    auto loaded = commands::client_sqlite_load(fixture.state, url);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, Json(url));
  }
  EXPECT_TRUE(db::get_client_sqlite_pool(fixture.state, url));
}

TEST(ClientSqliteCommands, LoadCacheDbAnswersDbAndObjectsDir) {
  sqlite_test::Fixture fixture;
  auto loaded = commands::client_sqlite_load_cache_db(fixture.state);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(
      core::write_json(*loaded),
      core::write_json(Json{{"db", fixture.layout.cache_url()},
                            {"objectsDir", (fixture.layout.cache_dir() / "objects").string()}}));
  EXPECT_TRUE(fs::is_directory(fixture.layout.cache_dir() / "objects"));
}

// The transaction's answer is written as text straight from its results:
// the same text the value tree of the records writes.
TEST(ClientSqliteCommands, TransactionAnswerTextIsWhatItsRecordsWrite) {
  using Result = db::ClientSqliteExecuteResult;
  const std::vector<std::vector<Result>> cases = {
      {},
      {{.rows_affected = 1, .last_insert_id = 2}},
      {{.rows_affected = 0, .last_insert_id = 0},
       {.rows_affected = 12, .last_insert_id = -7},
       {.rows_affected = std::numeric_limits<std::uint64_t>::max(),
        .last_insert_id = std::numeric_limits<std::int64_t>::min()},
       {.rows_affected = 9'007'199'254'740'993u,
        .last_insert_id = std::numeric_limits<std::int64_t>::max()}},
  };
  for (const auto& results : cases) {
    Json tree = Json::array();
    for (const auto& result : results) tree.push_back(Json(result));
    EXPECT_EQ(db::execute_results_json_text(results), core::write_json(tree));
  }
}

TEST(ClientSqliteCommands, TransactionAnswerTextHoldsOneResultPerStatement) {
  sqlite_test::Fixture fixture;
  const std::string url = fixture.layout.plugin_url("ext/x.db");
  ASSERT_TRUE(commands::client_sqlite_load(fixture.state, url));
  ASSERT_TRUE(commands::client_sqlite_execute(fixture.state, url,
                                              "CREATE TABLE t (id INTEGER PRIMARY KEY, v)",
                                              Json::array(), std::nullopt));
  auto text = commands::client_sqlite_execute_transaction_json_text(
      fixture.state, url,
      {{"INSERT INTO t (v) VALUES (?)", {std::int64_t{1}}},
       {"INSERT INTO t (v) VALUES (?), (?)", {std::int64_t{2}, std::int64_t{3}}},
       {"DELETE FROM t WHERE v < ?", {std::int64_t{3}}}});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"([{"rowsAffected":1,"lastInsertId":1},{"rowsAffected":2,"lastInsertId":3},)"
                   R"({"rowsAffected":2,"lastInsertId":3}])");
  auto failed = commands::client_sqlite_execute_transaction_json_text(
      fixture.state, url, {{"INSERT INTO t (v) VALUES (4)", {}}, {"NOT SQL", {}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), R"(error returned from database: (code: 1) near "NOT": syntax error)");
  EXPECT_EQ(core::write_json(*commands::client_sqlite_select(
                fixture.state, url, "SELECT COUNT(*) AS n FROM t", Json::array())),
            R"([{"n":1}])");
}

TEST(ClientSqliteCommands, StatementAndFenceRepliesAreTheirRecords) {
  sqlite_test::Fixture fixture;
  const std::string url = fixture.layout.plugin_url("ext/x.db");
  ASSERT_TRUE(commands::client_sqlite_load(fixture.state, url));
  auto executed = commands::client_sqlite_execute(fixture.state, url,
                                                  "CREATE TABLE t (id INTEGER PRIMARY KEY, v); "
                                                  "INSERT INTO t (v) VALUES (?)",
                                                  *core::parse_json("[1]"), std::nullopt);
  EXPECT_EQ(core::write_json(*executed), R"({"rowsAffected":1,"lastInsertId":1})");
  auto listed = commands::client_sqlite_execute_transaction(fixture.state, url,
                                                            {{"INSERT INTO t (v) VALUES (2)", {}}});
  EXPECT_EQ(core::write_json(*listed), R"([{"rowsAffected":1,"lastInsertId":2}])");
  const commands::ClientSqliteWriteFence fence{"k", "t"};
  EXPECT_EQ(*commands::client_sqlite_register_write_fence(fixture.state, url, fence),
            Json(nullptr));
  auto fenced = commands::client_sqlite_execute_fenced(
      fixture.state, url, "INSERT INTO t (v) VALUES (3)", Json::array(), fence, std::nullopt);
  EXPECT_EQ(core::write_json(*fenced), R"({"committed":true,"rowsAffected":1,"lastInsertId":3})");
  EXPECT_EQ(*commands::client_sqlite_clear_write_fence(fixture.state, url, fence), Json(true));
  fenced = commands::client_sqlite_execute_fenced(
      fixture.state, url, "INSERT INTO t (v) VALUES (4)", Json::array(), fence, std::nullopt);
  EXPECT_EQ(core::write_json(*fenced), R"({"committed":false,"rowsAffected":0,"lastInsertId":0})");
  EXPECT_EQ(*commands::client_sqlite_close(fixture.state, std::nullopt), Json(true));
  EXPECT_EQ(commands::client_sqlite_select(fixture.state, url, "SELECT 1", Json::array()).error(),
            "SQLite database not loaded: " + url);
}

}  // namespace
