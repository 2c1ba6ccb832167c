#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "src/client_sqlite/client_sqlite.h"
#include "src/client_sqlite/close_database.h"
#include "src/client_sqlite/open_database.h"
#include "src/client_sqlite/statements.h"
#include "tests/client_sqlite/sqlite_test_support.h"

namespace {

using namespace velquist_lib::client_sqlite;
namespace commands = velquist_lib::commands::client_sqlite;
using core::Json;

constexpr std::string_view refused = "error returned from database: (code: 23) not authorized";

std::string function_refused(std::string_view name) {
  return "error returned from database: (code: 1) not authorized to use function: " +
         std::string(name);
}

// The Windows build's SQLite is built without FTS5: there its function and
// module do not exist, which refuses them as surely.
bool fts5_built_in() {
  return sqlite3_compileoption_used("ENABLE_FTS5") == 1;
}

std::string outcome(const core::Result<ClientSqliteExecuteResult>& executed) {
  return executed ? std::string("ok") : executed.error();
}

// The FTS3 tokenizer road to native code: read a pointer into SQLite,
// register a tokenizer table at a chosen address, make a table call through
// it. None of it runs, from the page's client database or from an
// extension's own file, and the process and the database go on.
TEST(CallerSqlRules, Fts3TokenizerSequenceIsRefusedAndTheDatabaseStillAnswers) {
  sqlite_test::Fixture fixture;
  auto client = commands::client_sqlite_load_client_db(fixture.state);
  ASSERT_TRUE(client) << core::write_json(client.error());
  const std::string extension = fixture.layout.plugin_url("ext/own.db");
  ASSERT_TRUE(commands::client_sqlite_load(fixture.state, extension));

  struct Case {
    std::string_view sql;
    std::string error;
  };
  const Case cases[] = {
      {"SELECT hex(fts3_tokenizer('simple'))", function_refused("fts3_tokenizer")},
      {"SELECT fts3_tokenizer('evil', x'4141414141414141')", function_refused("fts3_tokenizer")},
      {"SELECT fts3_tokenizer('simple', x'4141414141414141')", function_refused("fts3_tokenizer")},
      {"CREATE VIRTUAL TABLE temp.probe USING fts3tokenize(simple)", std::string(refused)},
      {"SELECT fts5(NULL)", fts5_built_in()
                                ? function_refused("fts5")
                                : "error returned from database: (code: 1) no such function: fts5"},
      {"SELECT load_extension('libc.so.6')", function_refused("load_extension")},
  };
  for (const std::string& url : {client->get<std::string>(), extension}) {
    for (const Case& c : cases) {
      EXPECT_EQ(
          outcome(client_sqlite_execute(fixture.state, url, c.sql, Json::array(), std::nullopt)),
          c.error)
          << url << ": " << c.sql;
      const auto selected = client_sqlite_select(fixture.state, url, c.sql, Json::array());
      ASSERT_FALSE(selected) << c.sql;
      EXPECT_EQ(selected.error(), c.error) << c.sql;
    }
    // A table with a tokenizer nobody registered stays unknown.
    const auto created = client_sqlite_execute(fixture.state, url,
                                               "CREATE VIRTUAL TABLE pwn USING fts3(tokenize=evil)",
                                               Json::array(), std::nullopt);
    EXPECT_FALSE(created) << url;
    const auto alive = client_sqlite_select(fixture.state, url, "SELECT 1 AS alive", Json::array());
    ASSERT_TRUE(alive) << alive.error();
    EXPECT_EQ(core::write_json(*alive), R"([{"alive":1}])");
  }
}

// The registration is off on the connection itself, whoever's SQL it is.
TEST(CallerSqlRules, Fts3TokenizerRegistrationIsOffEvenForTheProgramsOwnSql) {
  sqlite_test::Fixture fixture;
  const std::string url = fixture.layout.plugin_url("ext/own.db");
  ASSERT_TRUE(commands::client_sqlite_load(fixture.state, url));
  EXPECT_TRUE(sqlite_test::trusted_select(fixture.state, url,
                                          "SELECT fts3_tokenizer('evil', x'4141414141414141')")
                  .starts_with("failed: "));
}

// An extension's own file: full-text and R*Tree tables are its storage, and
// SQLite's ordinary functions work; the host-reaching ones do not.
TEST(CallerSqlRules, ExtensionFilesKeepStorageTablesAndOrdinaryFunctions) {
  sqlite_test::Fixture fixture;
  const std::string url = fixture.layout.plugin_url("ext/own.db");
  ASSERT_TRUE(commands::client_sqlite_load(fixture.state, url));
  std::vector<std::string> sqls;
  if (fts5_built_in()) {
    sqls = {
        "CREATE VIRTUAL TABLE notes USING fts5(body)",
        "INSERT INTO notes (body) VALUES ('hello world')",
        "SELECT highlight(notes, 0, '[', ']') FROM notes WHERE notes MATCH 'hello'",
        "SELECT bm25(notes) FROM notes WHERE notes MATCH 'world'",
        "DROP TABLE notes",
    };
  }
  const std::string ordinary[] = {
      "CREATE VIRTUAL TABLE words USING fts4(body, tokenize=porter)",
      "SELECT snippet(words), offsets(words), matchinfo(words) FROM words WHERE words MATCH 'x'",
      "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1)",
      "SELECT abs(-1), lower('A'), printf('%d', 3), json_extract('{\"a\":1}', '$.a'), '{\"a\":2}' "
      "->> 'a', "
      "date('now'), strftime('%s', 'now'), coalesce(NULL, 1), hex(randomblob(4)), group_concat(x) "
      "FROM (SELECT 1 AS x)",
      "SELECT value FROM json_each('[1,2]')",
      "SELECT row_number() OVER (ORDER BY x) FROM (SELECT 1 AS x)",
  };
  sqls.insert(sqls.end(), std::begin(ordinary), std::end(ordinary));
  for (const auto& sql : sqls) {
    const auto ran = client_sqlite_select(fixture.state, url, sql, Json::array());
    EXPECT_TRUE(ran) << sql << ": " << (ran ? "" : ran.error());
  }
  EXPECT_EQ(
      outcome(client_sqlite_execute(fixture.state, url, "CREATE VIRTUAL TABLE stats USING dbstat",
                                    Json::array(), std::nullopt)),
      refused);
  struct Refused {
    std::string_view sql;
    std::string_view function;
  };
  const Refused functions[] = {
      {"SELECT sqlite_compileoption_get(0)", "sqlite_compileoption_get"},
      {"SELECT rtreenode(2, x'00')", "rtreenode"},
      {"SELECT sqlite_log(1, 'x')", "sqlite_log"},
  };
  for (const Refused& c : functions) {
    EXPECT_EQ(
        outcome(client_sqlite_execute(fixture.state, url, c.sql, Json::array(), std::nullopt)),
        function_refused(c.function));
  }
  // A PRAGMA the storage tables only read stays closed to setting.
  EXPECT_EQ(outcome(client_sqlite_execute(fixture.state, url, "PRAGMA page_size = 1024",
                                          Json::array(), std::nullopt)),
            refused);
}

// What renderer SQL did to the program's own schema (each stopped every
// later start), and what it could do next: none of it runs, and the next
// start opens the file through the same load the page calls, rows intact.
TEST(CallerSqlRules, SchemaChangesOfTheProgramsTablesAreRefusedAndTheNextStartOpens) {
  sqlite_test::Fixture fixture;
  auto loaded = commands::client_sqlite_load_client_db(fixture.state);
  ASSERT_TRUE(loaded) << core::write_json(loaded.error());
  const std::string url = loaded->get<std::string>();
  ASSERT_TRUE(client_sqlite_execute(fixture.state, url,
                                    "INSERT INTO app_meta (key, value) VALUES ('kept', 'yes')",
                                    Json::array(), std::nullopt));

  const std::string sqls[] = {
      R"(ALTER TABLE "history_artifacts" RENAME TO "x")",
      "ALTER TABLE app_meta RENAME COLUMN value TO v",
      "ALTER TABLE app_meta ADD COLUMN extra TEXT",
      "ALTER TABLE app_meta DROP COLUMN updated_at",
      R"(DROP TABLE "app_meta")",
      "DROP TABLE IF EXISTS main.text_sources",
      "DROP VIEW translation_history_cards",
      "DROP INDEX idx_extension_kv_expires",
      "CREATE INDEX ledger_json ON _sqlx_migrations(json(description))",
      "CREATE INDEX app_meta_value ON app_meta(value)",
      "CREATE TABLE newcomer (x)",
      "CREATE VIEW every_key AS SELECT key FROM app_meta",
      "CREATE TRIGGER wipe AFTER INSERT ON app_meta BEGIN DELETE FROM text_sources; END",
      "CREATE TEMP TRIGGER wipe AFTER INSERT ON app_meta BEGIN DELETE FROM text_sources; END",
      "CREATE TEMP TABLE app_meta (key, value)",
      "CREATE TEMP VIEW text_sources AS SELECT 1",
      "CREATE VIRTUAL TABLE search USING fts5(body)",
      "CREATE VIRTUAL TABLE temp.search USING fts5(body)",
      "REINDEX app_meta",
      "ANALYZE",
      "SELECT 1; DROP TABLE app_meta",
  };
  for (const auto& sql : sqls) {
    EXPECT_EQ(outcome(client_sqlite_execute(fixture.state, url, sql, Json::array(), std::nullopt)),
              refused)
        << sql;
    const auto in_transaction = client_sqlite_execute_transaction(
        fixture.state, url, std::vector<ClientSqliteStatement>{{.query = sql, .parameters = {}}});
    ASSERT_FALSE(in_transaction) << sql;
    EXPECT_EQ(in_transaction.error(), refused) << sql;
  }

  // The next start: the load the page calls opens it, with every row.
  ASSERT_TRUE(close_client_sqlite_databases(fixture.state, std::nullopt));
  ClientSqliteState restarted(fixture.layout.paths());
  auto reloaded = commands::client_sqlite_load_client_db(restarted);
  ASSERT_TRUE(reloaded) << core::write_json(reloaded.error());
  EXPECT_EQ(
      sqlite_test::trusted_select(restarted, url, "SELECT value FROM app_meta WHERE key = 'kept'"),
      R"([{"value":"yes"}])");
  EXPECT_EQ(
      sqlite_test::trusted_select(restarted, url,
                                  "SELECT COUNT(*) AS n FROM sqlite_master WHERE name IN "
                                  "('history_artifacts', 'app_meta', 'translation_history_cards')"),
      R"([{"n":3}])");
}

// The cache database is the program's too.
TEST(CallerSqlRules, CacheSchemaIsRefusedItsRowsAreNot) {
  sqlite_test::Fixture fixture;
  auto loaded = commands::client_sqlite_load_cache_db(fixture.state);
  ASSERT_TRUE(loaded) << loaded.error();
  const std::string url = (*loaded)["db"].get<std::string>();
  EXPECT_EQ(outcome(client_sqlite_execute(fixture.state, url, "DROP TABLE cache_entries",
                                          Json::array(), std::nullopt)),
            refused);
  EXPECT_EQ(outcome(client_sqlite_execute(fixture.state, url, "DELETE FROM cache_entries",
                                          Json::array(), std::nullopt)),
            "ok");
  ASSERT_TRUE(close_client_sqlite_databases(fixture.state, std::nullopt));
  ClientSqliteState restarted(fixture.layout.paths());
  EXPECT_TRUE(commands::client_sqlite_load_cache_db(restarted));
}

// The statements the page's own code sends to the client database keep
// working: its temp tables, the views, JSON and upserts, the schema check of
// a table's columns.
TEST(CallerSqlRules, ThePagesOwnStatementsStillRun) {
  sqlite_test::Fixture fixture;
  auto loaded = commands::client_sqlite_load_client_db(fixture.state);
  ASSERT_TRUE(loaded) << core::write_json(loaded.error());
  const std::string url = loaded->get<std::string>();
  const auto statements = [](std::initializer_list<std::string_view> sqls) {
    std::vector<ClientSqliteStatement> list;
    for (const auto sql : sqls) list.push_back({.query = std::string(sql), .parameters = {}});
    return list;
  };
  const std::vector<ClientSqliteStatement> transactions[] = {
      statements({
          "INSERT INTO app_meta (key, value, updated_at) VALUES ('cleanup', '5', 1) ON "
          "CONFLICT(key) DO UPDATE SET "
          "value = CASE WHEN value <> '' AND value NOT GLOB '*[^0-9]*' AND CAST(value AS INTEGER) "
          "> "
          "CAST(excluded.value AS INTEGER) THEN value ELSE excluded.value END, updated_at = "
          "excluded.updated_at",
          "DROP TABLE IF EXISTS temp.history_cleanup_sources",
          "CREATE TEMP TABLE history_cleanup_sources (id TEXT PRIMARY KEY)",
          "INSERT OR IGNORE INTO temp.history_cleanup_sources (id) SELECT id FROM text_sources",
          "DELETE FROM text_sources WHERE id IN (SELECT id FROM temp.history_cleanup_sources)",
          "DROP TABLE temp.history_cleanup_sources",
      }),
      statements({
          "CREATE TEMP TABLE IF NOT EXISTS retention_cards (card_id TEXT PRIMARY KEY)",
          "DELETE FROM temp.retention_cards",
          "INSERT INTO temp.retention_cards (card_id) SELECT k.card_id FROM "
          "translation_history_cards k "
          "ORDER BY k.card_time ASC, k.card_id ASC LIMIT 10",
          "DELETE FROM processing_results WHERE history_query_id IN (SELECT card_id FROM "
          "temp.retention_cards)",
          "DROP TABLE temp.retention_cards",
      }),
      statements({
          "CREATE TEMP TABLE IF NOT EXISTS history_deleted_card (source_id TEXT)",
          "DELETE FROM temp.history_deleted_card",
          "DROP TABLE temp.history_deleted_card",
      }),
  };
  for (const auto& transaction : transactions) {
    const auto ran = client_sqlite_execute_transaction(fixture.state, url, transaction);
    EXPECT_TRUE(ran) << transaction.front().query << ": " << (ran ? "" : ran.error());
  }
  const std::string selects[] = {
      "SELECT COUNT(*) AS n FROM translation_history_cards",
      "SELECT * FROM translation_history_current_results LIMIT 1",
      "SELECT key, value FROM extension_kv WHERE extension_id = 'x' AND key IN (SELECT value FROM "
      "json_each('[\"a\"]'))",
      "SELECT COALESCE(SUM(size), 0) AS used FROM extension_kv WHERE key LIKE 'a%' ESCAPE '\\'",
      "PRAGMA table_info(app_meta)",
      "SELECT name FROM sqlite_master WHERE type = 'table'",
      "SELECT changes() AS c, last_insert_rowid() AS r",
  };
  for (const auto& sql : selects) {
    const auto ran = client_sqlite_select(fixture.state, url, sql, Json::array());
    EXPECT_TRUE(ran) << sql << ": " << (ran ? "" : ran.error());
  }
}

}  // namespace
