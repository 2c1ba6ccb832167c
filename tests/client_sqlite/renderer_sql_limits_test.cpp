#include <gtest/gtest.h>

#include "src/client_sqlite/close_database.h"
#include "src/client_sqlite/open_database.h"
#include "src/client_sqlite/statements.h"
#include "tests/client_sqlite/sqlite_test_support.h"

namespace {

using namespace velquist_lib::client_sqlite;
namespace fs = std::filesystem;

// Renderer SQL may not reach any file but its own database.
TEST(RendererSqlLimits, AttachVacuumIntoAndExtensionsAreRefusedAndCreateNothing) {
  sqlite_test::Fixture fixture;
  const auto& layout = fixture.layout;
  const std::string client = layout.client_url();
  const std::string extension = layout.plugin_url("ext/data.db");
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, client, ClientSqliteDatabaseKind::client));
  ASSERT_TRUE(
      open_client_sqlite_database(fixture.state, extension, ClientSqliteDatabaseKind::extension));
  const fs::path elsewhere = layout.root() / "elsewhere";
  fs::create_directories(elsewhere);

  struct Case {
    std::string sql;
    std::string error;
  };
  const Case cases[] = {
      {"ATTACH DATABASE '" + (elsewhere / "attached.db").string() + "' AS other",
       "error returned from database: (code: 23) not authorized"},
      {"ATTACH '" + (layout.plugins_dir() / "ext" / "sibling.db").string() + "' AS other",
       "error returned from database: (code: 23) not authorized"},
      {"SELECT 1; ATTACH ':memory:' AS m",
       "error returned from database: (code: 23) not authorized"},
      {"DETACH DATABASE main", "error returned from database: (code: 23) not authorized"},
      {"VACUUM INTO '" + (elsewhere / "copy.db").string() + "'",
       "error returned from database: (code: 23) authorization denied"},
      {"SELECT load_extension('" + (elsewhere / "lib.so").string() + "')",
       "error returned from database: (code: 1) not authorized to use function: load_extension"},
  };
  for (const std::string& url : {client, extension}) {
    for (const auto& c : cases) {
      const auto executed =
          client_sqlite_execute(fixture.state, url, c.sql, core::Json::array(), std::nullopt);
      ASSERT_FALSE(executed) << c.sql;
      EXPECT_EQ(executed.error(), c.error) << c.sql;
      const auto selected = client_sqlite_select(fixture.state, url, c.sql, core::Json::array());
      ASSERT_FALSE(selected) << c.sql;
    }
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(layout.plugins_dir() / "ext" / "sibling.db"));
  // The database itself still works.
  EXPECT_TRUE(client_sqlite_select(fixture.state, client, "SELECT COUNT(*) FROM app_meta",
                                   core::Json::array()));
}

}  // namespace

namespace {

using namespace velquist_lib::client_sqlite;
namespace fs = std::filesystem;

// What renderer SQL could once do to the client database: make the next
// start re-run the baseline (dropping every table), leave a file that no
// longer opens, or switch off the journal for good.
TEST(RendererSqlLimits, LedgerSchemaAndPragmaWritesAreRefusedAndTheDatabaseReopensIntact) {
  sqlite_test::Fixture fixture;
  const std::string url = fixture.layout.client_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, ClientSqliteDatabaseKind::client));
  ASSERT_TRUE(client_sqlite_execute(fixture.state, url,
                                    "INSERT INTO app_meta (key, value) VALUES ('kept', 'yes')",
                                    core::Json::array(), std::nullopt));
  const std::string refused = "error returned from database: (code: 23) not authorized";
  const std::string sqls[] = {
      "DELETE FROM _sqlx_migrations",
      "UPDATE _sqlx_migrations SET success = 0",
      "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
      "VALUES (99, 'x', 1, x'', 0)",
      "DROP TABLE _sqlx_migrations",
      "ALTER TABLE _sqlx_migrations RENAME TO ledger_copy",
      "CREATE TEMP TABLE _sqlx_migrations (version)",
      "CREATE TRIGGER wipe AFTER INSERT ON _sqlx_migrations BEGIN DELETE FROM app_meta; END",
      "PRAGMA writable_schema = ON",
      "PRAGMA journal_mode = OFF",
      "PRAGMA journal_mode = DELETE",
      "PRAGMA synchronous = OFF",
      "PRAGMA foreign_keys = OFF",
      "PRAGMA user_version = 7",
      "PRAGMA journal_mode",
      "SELECT 1; PRAGMA locking_mode = EXCLUSIVE",
  };
  for (const auto& sql : sqls) {
    const auto executed =
        client_sqlite_execute(fixture.state, url, sql, core::Json::array(), std::nullopt);
    ASSERT_FALSE(executed) << sql;
    EXPECT_EQ(executed.error(), refused) << sql;
    EXPECT_FALSE(client_sqlite_select(fixture.state, url, sql, core::Json::array())) << sql;
    const auto in_transaction = client_sqlite_execute_transaction(
        fixture.state, url, std::vector<ClientSqliteStatement>{{.query = sql, .parameters = {}}});
    EXPECT_FALSE(in_transaction) << sql;
  }
  // The schema table itself cannot be written, whatever is tried.
  for (const std::string sql :
       {"UPDATE sqlite_master SET sql = 'garbage' WHERE name = 'app_meta'",
        "DELETE FROM sqlite_schema", "PRAGMA writable_schema = ON; DELETE FROM sqlite_master"}) {
    EXPECT_FALSE(client_sqlite_execute(fixture.state, url, sql, core::Json::array(), std::nullopt))
        << sql;
  }
  // Reading the schema stays allowed: the built-in dictionary asks for a
  // table's columns.
  const auto columns =
      client_sqlite_select(fixture.state, url, "PRAGMA table_info(app_meta)", core::Json::array());
  ASSERT_TRUE(columns) << columns.error();
  EXPECT_FALSE(columns->empty());
  EXPECT_TRUE(client_sqlite_select(fixture.state, url, "SELECT COUNT(*) AS n FROM _sqlx_migrations",
                                   core::Json::array()));

  // The next start finds every row and the journal as it was.
  ASSERT_TRUE(close_client_sqlite_databases(fixture.state, std::nullopt));
  ClientSqliteState restarted(fixture.layout.paths());
  ASSERT_TRUE(open_client_sqlite_database(restarted, url, ClientSqliteDatabaseKind::client));
  EXPECT_EQ(
      sqlite_test::trusted_select(restarted, url, "SELECT COUNT(*) AS n FROM _sqlx_migrations"),
      R"([{"n":7}])");
  EXPECT_EQ(
      sqlite_test::trusted_select(restarted, url, "SELECT value FROM app_meta WHERE key = 'kept'"),
      R"([{"value":"yes"}])");
  EXPECT_EQ(sqlite_test::trusted_select(restarted, url, "PRAGMA journal_mode"),
            R"([{"journal_mode":"wal"}])");
}

// Renderer SQL on its own tables keeps working: tables, indexes, triggers and
// views come and go as before.
TEST(RendererSqlLimits, OrdinarySchemaChangesOfExtensionDatabasesStillWork) {
  sqlite_test::Fixture fixture;
  const std::string url = fixture.layout.plugin_url("ext/data.db");
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, ClientSqliteDatabaseKind::extension));
  const std::string sqls[] = {
      "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT)",
      "CREATE INDEX notes_body ON notes (body)",
      "CREATE VIEW note_bodies AS SELECT body FROM notes",
      "CREATE TRIGGER notes_touch AFTER INSERT ON notes BEGIN SELECT 1; END",
      "INSERT INTO notes (body) VALUES ('a')",
      "ALTER TABLE notes ADD COLUMN extra TEXT",
      "DROP VIEW note_bodies",
      "DROP TABLE notes",
  };
  for (const auto& sql : sqls) {
    const auto executed =
        client_sqlite_execute(fixture.state, url, sql, core::Json::array(), std::nullopt);
    EXPECT_TRUE(executed) << sql << ": " << (executed ? "" : executed.error());
  }
}

// Whatever an earlier connection left in the file, every new connection
// sets the journal, synchronous writes and foreign keys again.
TEST(RendererSqlLimits, EveryOpenSetsJournalSynchronousAndForeignKeysAgain) {
  sqlite_test::Fixture fixture;
  const std::string url = fixture.layout.client_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, ClientSqliteDatabaseKind::client));
  ASSERT_TRUE(close_client_sqlite_databases(fixture.state, std::nullopt));
  {
    // Someone else switches the file to the DELETE journal.
    auto pool = sqlite_test::open_file_pool(fixture.layout.client_db());
    ASSERT_TRUE(pool);
    auto connection = pool->acquire_trusted();
    ASSERT_TRUE(connection);
    ASSERT_TRUE((*connection)->execute("PRAGMA journal_mode = DELETE"));
    connection->release();
    pool->close();
  }
  ClientSqliteState restarted(fixture.layout.paths());
  ASSERT_TRUE(open_client_sqlite_database(restarted, url, ClientSqliteDatabaseKind::client));
  EXPECT_EQ(sqlite_test::trusted_select(restarted, url, "PRAGMA journal_mode"),
            R"([{"journal_mode":"wal"}])");
  EXPECT_EQ(sqlite_test::trusted_select(restarted, url, "PRAGMA synchronous"),
            R"([{"synchronous":2}])");
  EXPECT_EQ(sqlite_test::trusted_select(restarted, url, "PRAGMA foreign_keys"),
            R"([{"foreign_keys":1}])");
}

// Defensive mode holds even for the program's own SQL: nothing can write
// the schema table directly.
TEST(RendererSqlLimits, DefensiveModeRefusesSchemaWritesEvenWhenTrusted) {
  sqlite_test::Fixture fixture;
  const std::string url = fixture.layout.client_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, ClientSqliteDatabaseKind::client));
  EXPECT_TRUE(
      sqlite_test::trusted_select(fixture.state, url,
                                  "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'x' "
                                  "WHERE name = 'app_meta'")
          .starts_with("failed: "));
  ASSERT_TRUE(close_client_sqlite_databases(fixture.state, std::nullopt));
  ClientSqliteState restarted(fixture.layout.paths());
  EXPECT_TRUE(open_client_sqlite_database(restarted, url, ClientSqliteDatabaseKind::client));
}

}  // namespace
