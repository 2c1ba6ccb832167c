#include "src/client_sqlite/open_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "src/client_sqlite/cache_schema.h"
#include "src/client_sqlite/close_database.h"
#include "src/client_sqlite/statements.h"
#include "src/client_sqlite/write_fences.h"
#include "tests/client_sqlite/sqlite_test_support.h"

namespace {

using namespace velquist_lib::client_sqlite;
namespace fs = std::filesystem;
using Kind = ClientSqliteDatabaseKind;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class OpenDatabase : public ::testing::Test {
 protected:
  core::Result<core::Json> select(std::string_view url, std::string_view sql) {
    return client_sqlite_select(fixture.state, url, sql, core::Json::array());
  }
  core::Result<ClientSqliteExecuteResult> execute(std::string_view url, std::string_view sql) {
    return client_sqlite_execute(fixture.state, url, sql, core::Json::array(), std::nullopt);
  }
  bool registered(std::string_view url) {
    return get_client_sqlite_pool(fixture.state, url).has_value();
  }

  sqlite_test::Fixture fixture;
  const sqlite_test::TempLayout& layout = fixture.layout;
};

TEST_F(OpenDatabase, ClientDatabaseIsMigratedVerifiedAndRegistered) {
  const std::string url = layout.client_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::client));
  EXPECT_TRUE(fs::exists(layout.client_db()));
  EXPECT_EQ(core::write_json(*select(url, "SELECT MAX(version) AS v FROM _sqlx_migrations")),
            R"([{"v":7}])");
  // The stored history cards and their services have the triggers that keep them.
  EXPECT_EQ(core::write_json(
                *select(url, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger'")),
            R"([{"n":18}])");
  EXPECT_EQ(sqlite_test::trusted_select(fixture.state, url, "PRAGMA journal_mode"),
            R"([{"journal_mode":"wal"}])");
  const auto pool = *get_client_sqlite_pool(fixture.state, url);
  // Opening again is a no-op on the same pool.
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::client));
  EXPECT_EQ(*get_client_sqlite_pool(fixture.state, url), pool);
  // Foreign keys are enforced on the client database.
  EXPECT_FALSE(
      execute(url,
              "INSERT INTO processing_results (id, source_id, operation, "
              "provider_ref_key, provider_source) VALUES ('p', 'missing', 'op', 'k', 'host')"));
}

TEST_F(OpenDatabase, ClientDatabaseFailingItsPostconditionsIsNotRegistered) {
  const std::string url = layout.client_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::client));
  // Renderer SQL may not change the schema; a damaged file is made as the program.
  ASSERT_EQ(sqlite_test::trusted_select(
                fixture.state, url,
                "CREATE UNIQUE INDEX idx_ocr_results_unique ON ocr_recognition_results "
                "(capture_id, provider_ref_key, lang)"),
            "[]");
  ASSERT_TRUE(close_client_sqlite_databases(fixture.state, std::nullopt));
  const auto reopened = open_client_sqlite_database(fixture.state, url, Kind::client);
  ASSERT_FALSE(reopened);
  const auto current = embedded_client_migrations().back();
  EXPECT_EQ(reopened.error(),
            "desktop_database_schema_postcondition_failed: version=7 hash=" +
                std::string(current.source_hash) +
                " last_successful=7 object_kind=index object_name=idx_ocr_results_unique "
                "requirement=absent");
  EXPECT_FALSE(registered(url));
  EXPECT_EQ(get_client_sqlite_pool(fixture.state, url).error(),
            "SQLite database not loaded: " + url);
}

TEST_F(OpenDatabase, EmptyMigrationListFailsThePostconditions) {
  const auto opened =
      open_client_sqlite_database(fixture.state, layout.client_url(), Kind::client, {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(),
            "desktop_database_schema_postcondition_failed: version=unknown hash=unknown "
            "last_successful=none object_kind=migration object_name=current requirement=present");
}

TEST_F(OpenDatabase, ExtensionDatabasesOpenOncePerUrl) {
  const std::string url = layout.plugin_url("ext-a/data.db");
  std::vector<core::Status> results(4);
  std::vector<std::thread> openers;
  for (auto& result : results) {
    openers.emplace_back(
        [&] { result = open_client_sqlite_database(fixture.state, url, Kind::extension); });
  }
  for (auto& opener : openers) opener.join();
  for (const auto& result : results) EXPECT_TRUE(result) << result.error();
  ASSERT_TRUE(registered(url));
  // Foreign keys are off on extension databases.
  ASSERT_TRUE(execute(url, "CREATE TABLE p (id PRIMARY KEY); CREATE TABLE c (p REFERENCES p(id))"));
  // Created in WAL mode: its side files are there while it is in use.
  EXPECT_EQ(sqlite_test::trusted_select(fixture.state, url, "PRAGMA journal_mode"),
            R"([{"journal_mode":"wal"}])");
  EXPECT_TRUE(fs::exists(layout.plugins_dir() / "ext-a" / "data.db-wal"));
  EXPECT_TRUE(fs::exists(layout.plugins_dir() / "ext-a" / "data.db-shm"));
  EXPECT_TRUE(execute(url, "INSERT INTO c VALUES ('nothing')"));
  // Another text naming the same file finds the same database.
  EXPECT_TRUE(registered("sqlite://" + (layout.plugins_dir() / "ext-a/data.db").string()));
}

// Every text that names one file reaches one pool and one set of write
// fences: otherwise two connections write one file and a fence held under
// one text does not stop a write sent under another.
TEST_F(OpenDatabase, EveryUrlTextOfOneFileSharesItsPoolFencesAndClose) {
  const std::string url = layout.client_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::client));
  const auto pool = *get_client_sqlite_pool(fixture.state, url);
  const std::string file = layout.client_db().string();
  const std::string dir = layout.data_dir().string();
  const std::vector<std::string> texts = {
      "sqlite:" + file,
      "sqlite://" + file,
      "sqlite:" + dir + "/./velquist.db",
      "sqlite:" + dir + "//velquist.db",
      "sqlite:" + file + "?mode=rwc",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto opened = open_client_sqlite_database(fixture.state, text, Kind::client);
    ASSERT_TRUE(opened) << opened.error();
    const auto found = get_client_sqlite_pool(fixture.state, text);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, pool);
  }
  const ClientSqliteWriteFence first{"history", "first"};
  const ClientSqliteWriteFence newer{"history", "newer"};
  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, texts[1], first));
  ASSERT_TRUE(client_sqlite_register_write_fence(fixture.state, texts[2], newer));
  const auto stale = client_sqlite_execute_fenced(
      fixture.state, texts[3], "INSERT INTO app_meta (key, value) VALUES ('stale', 'x')",
      core::Json::array(), first, {});
  ASSERT_TRUE(stale) << stale.error();
  EXPECT_FALSE(stale->committed) << "the newer holder shut the first one out under every text";
  EXPECT_EQ(*client_sqlite_clear_write_fence(fixture.state, url, newer), true);

  ASSERT_TRUE(close_client_sqlite_databases(fixture.state, texts[4]));
  EXPECT_FALSE(registered(url));
  EXPECT_TRUE(pool->is_closed());
}

TEST_F(OpenDatabase, ReadOnlyUrlOfAMissingFileCreatesNothing) {
  const std::string url = layout.plugin_url("ro/missing.db") + "?mode=ro";
  const auto opened = open_client_sqlite_database(fixture.state, url, Kind::extension);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(),
            "error returned from database: (code: 14) unable to open database file");
  EXPECT_FALSE(fs::exists(layout.plugins_dir() / "ro"));
  EXPECT_FALSE(registered(url));
}

TEST_F(OpenDatabase, CacheDatabaseUsesDeleteJournalAndItsSchema) {
  const std::string url = layout.cache_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::cache));
  EXPECT_TRUE(fs::is_directory(layout.cache_dir() / "objects"));
  EXPECT_EQ(sqlite_test::trusted_select(fixture.state, url, "PRAGMA journal_mode"),
            R"([{"journal_mode":"delete"}])");
  EXPECT_EQ(sqlite_test::trusted_select(fixture.state, url, "PRAGMA user_version"),
            R"([{"user_version":1}])");
  EXPECT_TRUE(execute(url,
                      "INSERT INTO cache_entries VALUES ('k', 'p', 'ready', 'none', NULL, "
                      "NULL, NULL, 1, NULL, NULL, 1)"));
  EXPECT_FALSE(execute(url,
                       "INSERT INTO cache_entries VALUES ('k2', 'p', 'ready', 'object_file', "
                       "NULL, NULL, NULL, 1, NULL, NULL, 1)"));
}

TEST_F(OpenDatabase, CorruptCacheIsResetAndTheSecondAttemptSucceeds) {
  fs::create_directories(layout.cache_dir() / "objects");
  { std::ofstream(layout.cache_db(), std::ios::binary) << std::string(8192, '\x5a'); }
  { std::ofstream(layout.cache_dir() / "objects" / "old.bin") << "object"; }
  const std::string url = layout.cache_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::cache));
  EXPECT_FALSE(fs::exists(layout.cache_dir() / "objects" / "old.bin"));
  EXPECT_TRUE(fs::is_directory(layout.cache_dir() / "objects"));
  EXPECT_EQ(core::write_json(*select(url, "SELECT COUNT(*) AS n FROM cache_entries")),
            R"([{"n":0}])");
}

TEST_F(OpenDatabase, ForeignCacheDatabaseIsReset) {
  fs::create_directories(layout.cache_dir());
  {
    auto pool = sqlite_test::open_file_pool(layout.cache_db());
    ASSERT_TRUE(pool);
    ASSERT_TRUE((*pool->acquire())->execute("CREATE TABLE someone_elses (x)"));
    pool->close();
  }
  fs::create_directories(layout.cache_dir() / "objects");
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, layout.cache_url(), Kind::cache));
  EXPECT_EQ(core::write_json(
                *select(layout.cache_url(),
                        "SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'someone_elses'")),
            R"([{"n":0}])");
}

TEST_F(OpenDatabase, CacheWithoutObjectsDirectoryIsResetFirst) {
  const std::string url = layout.cache_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::cache));
  ASSERT_TRUE(execute(url,
                      "INSERT INTO cache_entries VALUES ('k', 'p', 'ready', 'none', NULL, "
                      "NULL, NULL, 1, NULL, NULL, 1)"));
  ASSERT_TRUE(close_client_sqlite_databases(fixture.state, url));
  fs::remove_all(layout.cache_dir() / "objects");
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::cache));
  EXPECT_EQ(core::write_json(*select(url, "SELECT COUNT(*) AS n FROM cache_entries")),
            R"([{"n":0}])");
}

// A cache that is merely busy is not a broken one: the opening fails and
// every cached object stays.
TEST_F(OpenDatabase, BusyCacheIsReportedAndKeptWithItsObjects) {
  const std::string url = layout.cache_url();
  ASSERT_TRUE(open_client_sqlite_database(fixture.state, url, Kind::cache));
  ASSERT_TRUE(execute(url,
                      "INSERT INTO cache_entries VALUES ('k', 'p', 'ready', 'none', NULL, "
                      "NULL, NULL, 1, NULL, NULL, 1)"));
  ASSERT_TRUE(close_client_sqlite_databases(fixture.state, url));
  { std::ofstream(layout.cache_dir() / "objects" / "kept.bin") << "object"; }

  auto holder = sqlite_test::open_file_pool(layout.cache_db());
  ASSERT_TRUE(holder);
  auto held = holder->acquire();
  ASSERT_TRUE(held);
  ASSERT_TRUE((*held)->execute("BEGIN EXCLUSIVE"));
  ClientSqliteState other(layout.paths());
  const auto opened = open_client_sqlite_database(other, url, Kind::cache);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("(code: 5)"), std::string::npos) << opened.error();
  held->release();
  holder->close();

  EXPECT_TRUE(fs::exists(layout.cache_dir() / "objects" / "kept.bin"));
  ASSERT_TRUE(open_client_sqlite_database(other, url, Kind::cache));
  EXPECT_EQ(core::write_json(*client_sqlite_select(
                other, url, "SELECT COUNT(*) AS n FROM cache_entries", core::Json::array())),
            R"([{"n":1}])");
}

TEST(CacheReset, OnlyDamagedOrForeignFilesMayBeReset) {
  struct Case {
    std::string failure;
    bool reset;
  };
  const Case cases[] = {
      {"error returned from database: (code: 26) file is not a database", true},
      {"error returned from database: (code: 11) database disk image is malformed", true},
      {"error returned from database: (code: 779) database disk image is malformed", true},
      {"cache SQLite quick_check failed: *** in database main ***", true},
      {"cache SQLite schema version is incompatible: 9", true},
      {"cache SQLite schema is unversioned and non-empty", true},
      {"cache SQLite cache_entries shape is incompatible", true},
      {"cache SQLite required indexes are missing", true},
      {"error returned from database: (code: 5) database is locked", false},
      {"error returned from database: (code: 517) database is locked", false},
      {"error returned from database: (code: 13) database or disk is full", false},
      {"error returned from database: (code: 10) disk I/O error", false},
      {"error returned from database: (code: 266) disk I/O error", false},
      {"error returned from database: (code: 14) unable to open database file", false},
      {"error returned from database: (code: 8) attempt to write a readonly database", false},
      {"pool timed out while waiting for an open connection", false},
      {"create SQLite parent dir /x: Permission denied (os error 13)", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cache_failure_allows_reset(c.failure), c.reset) << c.failure;
}

class CacheSchema : public ::testing::Test {
 protected:
  core::Status verify_after(std::string_view setup) {
    auto pool = sqlite_test::open_file_pool(layout.root() / (std::to_string(++files) + ".db"));
    EXPECT_TRUE(pool);
    if (!setup.empty()) {
      // The setup stands for a file made by someone else.
      auto ran = (*pool->acquire_trusted())->execute(setup);
      EXPECT_TRUE(ran) << setup << ": " << (ran ? "" : ran.error().text());
    }
    auto verified = verify_cache_database_schema(*pool);
    pool->close();
    return verified;
  }

  std::string good_table = R"sql(CREATE TABLE cache_entries (
  cache_key TEXT NOT NULL PRIMARY KEY, policy_id TEXT NOT NULL, entry_status TEXT NOT NULL,
  value_type TEXT NOT NULL, payload_json TEXT, object_suffix TEXT, object_bytes INTEGER,
  stored_at_ms INTEGER NOT NULL, fresh_until_ms INTEGER, retain_until_ms INTEGER,
  last_accessed_at_ms INTEGER NOT NULL);)sql";

  sqlite_test::TempLayout layout;
  int files = 0;
};

TEST_F(CacheSchema, ChecksVersionShapeAndIndexes) {
  const std::string indexes =
      "CREATE INDEX idx_cache_entries_policy_retention ON cache_entries (policy_id); "
      "CREATE INDEX idx_cache_entries_policy_access ON cache_entries (cache_key);";
  struct Case {
    std::string setup;
    std::string expected;  // empty: passes
  };
  const Case cases[] = {
      {"", ""},
      {"CREATE TABLE anything (x)", "cache SQLite schema is unversioned and non-empty"},
      {good_table, "cache SQLite schema is unversioned and non-empty"},
      {"PRAGMA user_version = 2", "cache SQLite schema version is incompatible: 2"},
      {"PRAGMA user_version = 1", "cache SQLite cache_entries shape is incompatible"},
      {"PRAGMA user_version = 1; " + good_table + indexes, ""},
      {"PRAGMA user_version = 1; " + good_table, "cache SQLite required indexes are missing"},
      {"PRAGMA user_version = 1; " +
           std::string(
               "CREATE TABLE cache_entries (cache_key TEXT NOT NULL PRIMARY KEY, policy_id TEXT "
               "NOT NULL, "
               "entry_status TEXT NOT NULL, value_type TEXT NOT NULL, payload_json TEXT, "
               "object_suffix "
               "TEXT, object_bytes INTEGER, stored_at_ms INTEGER NOT NULL, fresh_until_ms INTEGER, "
               "retain_until_ms INTEGER, last_accessed_at_ms INTEGER NOT NULL, extra TEXT);") +
           indexes,
       "cache SQLite cache_entries shape is incompatible"},
      {"PRAGMA user_version = 1; " +
           std::string(
               "CREATE TABLE cache_entries (cache_key varchar NOT NULL PRIMARY KEY, policy_id TEXT "
               "NOT NULL, "
               "entry_status TEXT NOT NULL, value_type TEXT NOT NULL, payload_json TEXT, "
               "object_suffix "
               "TEXT, object_bytes INTEGER, stored_at_ms INTEGER NOT NULL, fresh_until_ms INTEGER, "
               "retain_until_ms INTEGER, last_accessed_at_ms INTEGER NOT NULL);") +
           indexes,
       "cache SQLite cache_entries shape is incompatible"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_after(c.setup);
    if (c.expected.empty()) {
      EXPECT_TRUE(verified) << c.setup << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified) << c.setup;
      EXPECT_EQ(verified.error(), c.expected) << c.setup;
    }
  }
}

TEST_F(CacheSchema, SecondCheckWritesNothing) {
  const fs::path file = layout.root() / "twice.db";
  for (int round = 0; round < 2; ++round) {
    ConnectionOptions options;
    options.filename = file.string();
    options.create_if_missing = true;
    options.journal_mode = "DELETE";
    auto pool = *SqlPool::open(options, PoolOptions{});
    ASSERT_TRUE(verify_cache_database_schema(*pool));
    pool->close();
    if (round == 0) {
      const std::string before = file_bytes(file);
      auto again = *SqlPool::open(options, PoolOptions{});
      ASSERT_TRUE(verify_cache_database_schema(*again));
      again->close();
      EXPECT_EQ(file_bytes(file), before);
    }
  }
}

}  // namespace
