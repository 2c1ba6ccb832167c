#include "src/client_sqlite/migration_runner.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/client_sqlite/history_card_triggers.h"
#include "src/client_sqlite/migration_source.h"
#include "src/client_sqlite/shipped_migration.h"
#include "tests/client_sqlite/sqlite_test_support.h"

namespace {

using namespace velquist_lib::client_sqlite;

std::string hash_of(int version) {
  return std::string(
      embedded_client_migrations()[static_cast<std::size_t>(version - 1)].source_hash);
}

// Migration lists made up by a test, owning their texts.
class CraftedMigrations {
 public:
  CraftedMigrations& shipped(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto& m = embedded_client_migrations()[i];
      owned_.push_back(
          {m.version, std::string(m.description), std::string(m.sql), std::string(m.source_hash)});
    }
    return *this;
  }
  // A migration whose stored hash matches its text unless `hash` is given.
  CraftedMigrations& add(std::int64_t version, std::string description, std::string sql,
                         std::optional<std::string> hash = std::nullopt) {
    std::string stored = hash ? *hash : compute_migration_source_hash(sql);
    owned_.push_back({version, std::move(description), std::move(sql), std::move(stored)});
    return *this;
  }
  std::span<const ShippedMigration> list() const {
    view_.clear();
    for (const auto& m : owned_) view_.push_back({m.version, m.description, m.sql, m.hash});
    return view_;
  }

 private:
  struct Owned {
    std::int64_t version;
    std::string description;
    std::string sql;
    std::string hash;
  };
  std::vector<Owned> owned_;
  mutable std::vector<ShippedMigration> view_;
};

class MigrationRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = sqlite_test::open_file_pool(layout.root() / "client.db");
    ASSERT_TRUE(pool);
  }

  core::Status run(std::span<const ShippedMigration> migrations) {
    return run_client_sqlite_migrations(*pool, migrations, clock);
  }
  core::Status run_shipped(std::size_t count) {
    return run(embedded_client_migrations().subspan(0, count));
  }

  // The test's own SQL stands for anything that changed the file before
  // the runner looks at it, so it may write the ledger.
  void sql(std::string_view text, std::vector<SqlParameter> parameters = {}) {
    auto connection = pool->acquire_trusted();
    ASSERT_TRUE(connection);
    auto ran = (*connection)->run(text, parameters, nullptr, StatementCaching::uncached);
    ASSERT_TRUE(ran) << text << ": " << ran.error().text();
  }

  SqlRows rows(std::string_view text) {
    auto connection = pool->acquire_trusted();
    EXPECT_TRUE(connection);
    auto fetched = (*connection)->fetch_all(text);
    EXPECT_TRUE(fetched) << text << ": " << (fetched ? "" : fetched.error().text());
    return fetched ? *fetched : SqlRows{};
  }

  std::int64_t count(std::string_view text) { return rows(text).rows.at(0).at(0).integer; }

  // A ledger without the runner's constraints, so that any history can be
  // written into it.
  void craft_ledger(
      const std::vector<std::tuple<std::int64_t, std::string, int, std::string>>& entries) {
    sql("CREATE TABLE _sqlx_migrations (version BIGINT, description TEXT, installed_on TIMESTAMP "
        "NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN, checksum BLOB, execution_time "
        "BIGINT)");
    for (const auto& [version, description, success, checksum] : entries) {
      sql("INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
          "VALUES (?, ?, ?, ?, 0)",
          {version, description, std::int32_t{success}, SqlBlob{checksum}});
    }
  }

  std::string description(int version) {
    return std::string(
        embedded_client_migrations()[static_cast<std::size_t>(version - 1)].description);
  }

  sqlite_test::TempLayout layout;
  core::ManualClock clock;
  std::shared_ptr<SqlPool> pool;
};

TEST_F(MigrationRunner, FreshFileMigratesToTheLastVersionWithItsLedger) {
  ASSERT_TRUE(run_shipped(7));
  const SqlRows ledger = rows(
      "SELECT version, description, success, typeof(checksum), length(checksum), checksum, "
      "typeof(execution_time), execution_time >= 0, installed_on IS NOT NULL FROM _sqlx_migrations "
      "ORDER BY version");
  ASSERT_EQ(ledger.rows.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const auto& row = ledger.rows[i];
    EXPECT_EQ(row[0].integer, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(row[1].bytes, description(static_cast<int>(i + 1)));
    EXPECT_EQ(row[2].integer, 1);
    EXPECT_EQ(row[3].bytes, "blob");
    EXPECT_EQ(row[4].integer, i == 0 ? 0 : 64);
    EXPECT_EQ(row[5].bytes, i == 0 ? std::string() : hash_of(static_cast<int>(i + 1)));
    EXPECT_EQ(row[6].bytes, "integer");
    EXPECT_EQ(row[7].integer, 1);
    EXPECT_EQ(row[8].integer, 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                  "'sqlite_%' AND name <> '_sqlx_migrations'"),
            24);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
            52);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'view'"), 2);
  EXPECT_EQ(rows("SELECT value FROM app_meta WHERE key = 'history_backfill_status'")
                .rows.at(0)
                .at(0)
                .bytes,
            "done");

  // A second run changes nothing.
  const SqlRows before = rows("SELECT version, execution_time, installed_on FROM _sqlx_migrations");
  ASSERT_TRUE(run_shipped(7));
  const SqlRows after = rows("SELECT version, execution_time, installed_on FROM _sqlx_migrations");
  ASSERT_EQ(after.rows.size(), before.rows.size());
  for (std::size_t i = 0; i < after.rows.size(); ++i) {
    EXPECT_EQ(after.rows[i][1].integer, before.rows[i][1].integer);
  }
}

TEST_F(MigrationRunner, ExecutionTimeIsMicrosecondsOfTheInjectedClock) {
  // The runner reads the clock once before and once after; a clock that does
  // not move gives zero.
  ASSERT_TRUE(run_shipped(1));
  EXPECT_EQ(count("SELECT execution_time FROM _sqlx_migrations WHERE version = 1"), 0);
}

TEST_F(MigrationRunner, DatabasesStoppedEarlierUpgradeWithoutLosingRows) {
  ASSERT_TRUE(run_shipped(1));
  sql("INSERT INTO text_sources (id, text, normalized_text) VALUES ('s1', 'Hello', 'hello'), "
      "('s2', 'World', 'world')");
  sql("INSERT INTO processing_results (id, source_id, target_lang, operation, provider_ref_key, "
      "provider_source) VALUES ('p1', 's1', 'de', 'translate', 'prov', 'host')");
  sql("INSERT INTO extension_kv VALUES ('ext', 'k', '\"v\"', 3, NULL)");
  sql("INSERT INTO library_entries (id, text, normalized_text, target_lang, text_unit, mode, "
      "added_by) "
      "VALUES ('l1', 'Hello', 'hello', 'de', 'word', 'translate', 'manual')");
  sql("INSERT INTO ocr_captures (id, image_path) VALUES ('c1', 'a.png')");
  sql("INSERT INTO ocr_recognition_results (id, capture_id, provider_ref_key, provider_source, "
      "lang) "
      "VALUES ('o1', 'c1', 'prov', 'host', 'en')");

  ASSERT_TRUE(run_shipped(3));
  sql("INSERT INTO runtime_runs (id, correlation_id, source_id, processing_result_id, operation, "
      "execution_path, state, outcome, started_at_ms, ended_at_ms) VALUES "
      "('r1', 'c', 's1', 'p1', 'translate', 'runtime', 'settled', 'error', 1, 2), "
      "('r2', 'c', 's2', NULL, 'translate', 'runtime', 'running', NULL, 3, NULL)");
  sql("INSERT INTO runtime_metric_facts (id, run_id, key, type, value, source, visibility, "
      "recorded_at_ms) VALUES ('m1', 'r1', 'latency', 'duration', 12.5, 'host', 'summary', 5), "
      "('m2', 'r2', 'tokens', 'count', 7, 'provider', 'detail', 6)");

  ASSERT_TRUE(run_shipped(4));
  EXPECT_EQ(count("SELECT COUNT(*) FROM runtime_runs"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM runtime_metric_facts"), 2);
  // The metric facts follow the rebuilt runs table.
  sql("DELETE FROM runtime_runs WHERE id = 'r2'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM runtime_metric_facts"), 1);
  sql("INSERT INTO runtime_runs (id, correlation_id, operation, execution_path, state, outcome, "
      "started_at_ms, ended_at_ms) VALUES ('r3', 'c', 'translate', 'runtime', 'settled', "
      "'partial', 1, 2)");
  sql("INSERT INTO workflow_revisions VALUES ('rev1', 'h1', 'w', 'W', '{}', 1)");
  sql("INSERT INTO workflow_runs (id, workflow_id, workflow_label, revision_id, status, "
      "completeness, "
      "started_at_ms, ended_at_ms) VALUES ('w1', 'w', 'W', 'rev1', 'success', 'complete', 1, 2)");
  sql("INSERT INTO workflow_runs (id, workflow_id, workflow_label, revision_id, rerun_of_run_id, "
      "status, completeness, started_at_ms) VALUES ('w0', 'w', 'W', 'rev1', 'w1', 'running', "
      "'complete', 3)");
  sql("INSERT INTO workflow_run_steps (id, run_id, step_path, sequence, node_id, executable_id, "
      "executable_label, status, started_at_ms) VALUES ('st1', 'w1', '0', 0, 'n', 'e', 'E', "
      "'success', 1), "
      "('st2', 'w0', '0', 0, 'n', 'e', 'E', 'running', 3)");

  ASSERT_TRUE(run_shipped(5));
  EXPECT_EQ(count("SELECT COUNT(*) FROM text_sources"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM processing_results WHERE translation_completeness IS NULL "
                  "AND history_query_id IS NULL AND content_hash IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM extension_kv"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_entries"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ocr_recognition_results"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM runtime_runs"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_run_steps"), 2);
  EXPECT_EQ(
      rows("SELECT rerun_of_run_id FROM workflow_runs WHERE id = 'w0'").rows.at(0).at(0).bytes,
      "w1");
  // The new statuses are accepted, and the steps follow the rebuilt runs table.
  sql("INSERT INTO workflow_runs (id, workflow_id, workflow_label, revision_id, status, "
      "completeness, "
      "started_at_ms) VALUES ('w2', 'w', 'W', 'rev1', 'waiting_input', 'complete', 4)");
  sql("DELETE FROM workflow_runs WHERE id = 'w1'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_run_steps"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs WHERE id = 'w0' AND rerun_of_run_id IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

// What the card views answer, in a fixed order, beside what the stored rows hold.
constexpr std::string_view view_cards_sql =
    "SELECT card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy FROM "
    "translation_history_cards ORDER BY card_id, source_id, target_lang, operation";
constexpr std::string_view stored_cards_sql =
    "SELECT card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy FROM "
    "translation_history_card_list ORDER BY card_id, source_id, target_lang, operation";
constexpr std::string_view view_pairs_sql =
    "SELECT source_lang, target_lang, COUNT(*) FROM translation_history_cards GROUP BY "
    "source_lang, "
    "target_lang ORDER BY source_lang, target_lang";
constexpr std::string_view stored_pairs_sql =
    "SELECT source_lang, target_lang, card_count FROM translation_history_card_languages ORDER BY "
    "source_lang, target_lang";
constexpr std::string_view scanned_capabilities_sql =
    "SELECT capability_instance_ref_key, capability_display_name, MAX(last_accessed_at) FROM "
    "processing_results WHERE capability_instance_ref_key IS NOT NULL GROUP BY "
    "capability_instance_ref_key ORDER BY capability_instance_ref_key";
constexpr std::string_view view_card_services_sql =
    "SELECT DISTINCT cr.card_id, r.capability_instance_ref_key FROM "
    "translation_history_current_results cr JOIN processing_results r ON r.id = cr.result_id WHERE "
    "cr.card_id IS NOT NULL AND r.capability_instance_ref_key IS NOT NULL ORDER BY 1, 2";
constexpr std::string_view stored_card_services_sql =
    "SELECT card_id, capability_instance_ref_key FROM translation_history_card_capabilities ORDER "
    "BY 1, 2";
constexpr std::string_view view_service_counts_sql =
    "SELECT capability_instance_ref_key, COUNT(DISTINCT cr.card_id) FROM "
    "translation_history_current_results cr JOIN processing_results r ON r.id = cr.result_id WHERE "
    "cr.card_id IS NOT NULL AND r.capability_instance_ref_key IS NOT NULL GROUP BY 1 ORDER BY 1";
constexpr std::string_view stored_service_counts_sql =
    "SELECT capability_instance_ref_key, card_count FROM "
    "translation_history_capability_card_counts ORDER BY 1";
constexpr std::string_view stored_capabilities_sql =
    "SELECT capability_instance_ref_key, capability_display_name, last_accessed_at FROM "
    "translation_history_capabilities ORDER BY capability_instance_ref_key";

std::string text_of(const SqlRows& rows) {
  std::string text;
  for (const auto& row : rows.rows) {
    for (const auto& value : row) {
      text += value.type == SqlType::null      ? std::string("NULL")
              : value.type == SqlType::integer ? std::to_string(value.integer)
                                               : value.bytes;
      text += '|';
    }
    text += '\n';
  }
  return text;
}

TEST_F(MigrationRunner, UpgradedHistoryKeepsTheCardsTheViewsGave) {
  ASSERT_TRUE(run_shipped(5));
  sql("INSERT INTO text_sources (id, text, normalized_text) VALUES ('s1', 'A', 'a'), ('s2', 'B', "
      "'b'), "
      "('s3', 'C', 'c')");
  sql("INSERT INTO translation_history_queries VALUES ('q1', 'c1', 's1', 'en', 'de', 'translate', "
      "7), "
      "('q-empty', 'c0', 's1', NULL, 'fr', 'translate', 5)");
  const std::string result =
      "INSERT INTO processing_results (id, source_id, source_lang, target_lang, operation, "
      "provider_ref_key, provider_source, capability_instance_ref_key, capability_display_name, "
      "config_hash, history_query_id, last_accessed_at) VALUES ";
  sql(result +
      "('pq', 's1', 'en', 'de', 'translate', 'prov', 'host', 'cap-a', 'A new', 'x', 'q1', 30)");
  // One legacy group of two capabilities, a lookup group and a row without target language.
  sql(result +
      "('la', 's2', 'en', 'de', 'translate', 'prov', 'host', 'cap-a', 'A old', 'x', NULL, 10), "
      "('lb', 's2', 'ja', 'de', 'translate', 'prov', 'host', 'cap-b', 'B', 'x', NULL, 20), "
      "('lc', 's2', NULL, 'de', 'lookup', 'prov', 'host', NULL, NULL, 'x', NULL, 5), "
      "('ln', 's3', NULL, NULL, 'translate', 'prov', 'host', 'cap-b', 'B', 'y', NULL, 3)");
  const std::string cards = text_of(rows(view_cards_sql));
  const std::string pairs = text_of(rows(view_pairs_sql));
  const std::string capabilities = text_of(rows(scanned_capabilities_sql));
  const std::string card_services = text_of(rows(view_card_services_sql));
  const std::string service_counts = text_of(rows(view_service_counts_sql));
  ASSERT_EQ(count("SELECT COUNT(*) FROM translation_history_cards"), 4);

  ASSERT_TRUE(run(embedded_client_migrations()));
  ASSERT_TRUE(install_history_card_triggers(*pool));
  ASSERT_TRUE(install_history_card_triggers(*pool));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 18);
  EXPECT_EQ(text_of(rows(stored_cards_sql)), cards);
  EXPECT_EQ(text_of(rows(stored_card_services_sql)), card_services);
  EXPECT_EQ(text_of(rows(stored_service_counts_sql)), service_counts);
  // The query card has cap-a; the legacy group's current rows are cap-a and
  // cap-b; the lookup has none, and the card without target language no id.
  EXPECT_EQ(text_of(rows(stored_service_counts_sql)), "cap-a|2|\ncap-b|1|\n");
  EXPECT_EQ(text_of(rows(stored_pairs_sql)), pairs);
  EXPECT_EQ(text_of(rows(stored_capabilities_sql)), capabilities);
  EXPECT_EQ(text_of(rows(stored_capabilities_sql)), "cap-a|A new|30|\ncap-b|B|20|\n");

  // Writes after the upgrade keep them together.
  sql(result +
      "('ld', 's2', 'ko', 'de', 'translate', 'prov', 'host', 'cap-c', 'C', 'z', NULL, 40)");
  sql("DELETE FROM processing_results WHERE id = 'pq'");
  sql("UPDATE processing_results SET last_accessed_at = 50 WHERE id = 'ln'");
  EXPECT_EQ(text_of(rows(stored_cards_sql)), text_of(rows(view_cards_sql)));
  EXPECT_EQ(text_of(rows(stored_pairs_sql)), text_of(rows(view_pairs_sql)));
  EXPECT_EQ(text_of(rows(stored_capabilities_sql)), text_of(rows(scanned_capabilities_sql)));
  EXPECT_EQ(text_of(rows(stored_card_services_sql)), text_of(rows(view_card_services_sql)));
  EXPECT_EQ(text_of(rows(stored_service_counts_sql)), text_of(rows(view_service_counts_sql)));
}

// The baseline drops every table it knows; run over a database that holds
// tables it would destroy them, so an empty ledger is refused like a missing
// one, and nothing is touched.
TEST_F(MigrationRunner, BaselineIsNeverAppliedOverExistingTablesWhateverTheLedgerSays) {
  struct Case {
    std::string name;
    bool ledger;
    std::vector<std::string> tables;
    std::string expected;
  };
  const Case cases[] = {
      {"empty ledger and older tables",
       true,
       {"sources", "translations"},
       "desktop_migration_ledger_missing_nonempty: user_tables=2 version=1 hash=" + hash_of(1) +
           " last_successful=none"},
      {"empty ledger and current tables",
       true,
       {"app_meta"},
       "desktop_migration_ledger_missing_nonempty: user_tables=1 version=1 hash=" + hash_of(1) +
           " last_successful=none"},
      {"no ledger",
       false,
       {"sources"},
       "desktop_migration_ledger_missing_nonempty: user_tables=1 version=1 hash=" + hash_of(1) +
           " last_successful=none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite_test::TempLayout fresh;
    pool = sqlite_test::open_file_pool(fresh.root() / "client.db");
    if (c.ledger) craft_ledger({});
    for (const auto& table : c.tables) {
      sql("CREATE TABLE " + table + " (id)");
      sql("INSERT INTO " + table + " VALUES (1)");
    }
    const auto ran = run_shipped(5);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), c.expected);
    for (const auto& table : c.tables) EXPECT_EQ(count("SELECT COUNT(*) FROM " + table), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = '_sqlx_migrations'"),
              c.ledger ? 1 : 0);
    pool->close();
  }
}

TEST_F(MigrationRunner, LedgerThatDoesNotMatchIsRefusedWithItsText) {
  const std::string h2 = hash_of(2);
  std::string upper_h2 = h2;
  for (char& c : upper_h2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    std::vector<std::tuple<std::int64_t, std::string, int, std::string>> ledger;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"gap",
       {{1, description(1), 1, ""}, {3, description(3), 1, hash_of(3)}},
       "desktop_migration_ledger_gap: expected=2 actual=3 last_successful=1"},
      {"duplicate",
       {{1, description(1), 1, ""}, {1, description(1), 1, ""}},
       "desktop_migration_duplicate_version: version=1 last_successful=1"},
      {"failed row",
       {{1, description(1), 1, ""}, {2, description(2), 0, h2}},
       "desktop_migration_failed_ledger_row: version=2 last_successful=1"},
      {"identity",
       {{1, "something_else", 1, ""}},
       "desktop_migration_identity_mismatch: version=1 expected=" + description(1) +
           " actual=something_else last_successful=none"},
      {"v1 sentinel",
       {{1, description(1), 1, hash_of(1)}},
       "desktop_migration_v1_checksum_invalid: shipped version 1 must retain the empty checksum "
       "sentinel last_successful=none"},
      {"checksum upper case",
       {{1, description(1), 1, ""}, {2, description(2), 1, upper_h2}},
       "desktop_migration_checksum_mismatch: version=2 expected=" + h2 + " actual=" + h2 +
           " last_successful=1"},
      {"checksum garbage",
       {{1, description(1), 1, ""}, {2, description(2), 1, "\xff\x01"}},
       "desktop_migration_checksum_mismatch: version=2 expected=" + h2 +
           " actual=invalid last_successful=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite_test::TempLayout fresh;
    pool = sqlite_test::open_file_pool(fresh.root() / "client.db");
    craft_ledger(c.ledger);
    const auto ran = run_shipped(5);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), c.expected);
    // Nothing was applied.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'app_meta'"), 0);
    pool->close();
  }
}

TEST_F(MigrationRunner, LedgerRowsThatDoNotDecodeAreRefused) {
  struct Case {
    std::string insert;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"INSERT INTO _sqlx_migrations (version, description, success, checksum) VALUES (NULL, 'd', "
       "1, x'')",
       "desktop_migration_ledger_invalid: version: error occurred while decoding column "
       "\"version\": unexpected NULL"},
      {"INSERT INTO _sqlx_migrations (version, description, success, checksum) VALUES (1, x'01', "
       "1, x'')",
       "desktop_migration_ledger_invalid: description: "},
      {"INSERT INTO _sqlx_migrations (version, description, success, checksum) VALUES (1, 'd', "
       "'yes', x'')",
       "desktop_migration_ledger_invalid: success: "},
      {"INSERT INTO _sqlx_migrations (version, description, success, checksum) VALUES (1, 'd', 1, "
       "NULL)",
       "desktop_migration_ledger_invalid: checksum: "},
  };
  for (const auto& c : cases) {
    sqlite_test::TempLayout fresh;
    pool = sqlite_test::open_file_pool(fresh.root() / "client.db");
    craft_ledger({});
    sql(c.insert);
    const auto ran = run_shipped(5);
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().starts_with(c.expected_prefix)) << ran.error();
    pool->close();
  }
  // A table that cannot be read as a ledger at all.
  sqlite_test::TempLayout fresh;
  pool = sqlite_test::open_file_pool(fresh.root() / "client.db");
  sql("CREATE TABLE _sqlx_migrations (x)");
  const auto ran = run_shipped(5);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(),
            "desktop_migration_ledger_invalid: error returned from database: (code: 1) no such "
            "column: version");
}

TEST_F(MigrationRunner, TablesWithoutLedgerAreRefusedAndLeftAlone) {
  sql("CREATE TABLE mine (id INTEGER PRIMARY KEY AUTOINCREMENT)");
  sql("INSERT INTO mine DEFAULT VALUES");
  sql("CREATE TABLE other (x)");
  const auto ran = run_shipped(5);
  ASSERT_FALSE(ran);
  // sqlite_sequence is not a user table.
  EXPECT_EQ(ran.error(),
            "desktop_migration_ledger_missing_nonempty: user_tables=2 version=1 hash=" +
                hash_of(1) + " last_successful=none");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = '_sqlx_migrations'"), 0);
}

TEST_F(MigrationRunner, SourcesAreValidatedBeforeAnythingIsWritten) {
  const std::string good = "CREATE TABLE later (x);\n";
  struct Case {
    std::string name;
    CraftedMigrations migrations;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"sequence", {}, ""});
  cases.back().migrations.shipped(1).add(3, "later", good);
  cases.back().expected =
      "desktop_migration_source_sequence_invalid: expected=2 actual=3 version=3 hash=" +
      compute_migration_source_hash(good) + " last_successful=none";
  cases.push_back({"transaction control", {}, ""});
  cases.back().migrations.shipped(1).add(2, "later", "-- note\nBEGIN;\nCREATE TABLE t (x);");
  cases.back().expected =
      "desktop_migration_transaction_control_forbidden: statement=begin version=2 hash=" +
      compute_migration_source_hash("-- note\nBEGIN;\nCREATE TABLE t (x);") +
      " last_successful=none";
  cases.push_back({"bom", {}, ""});
  cases.back().migrations.shipped(1).add(2, "later", "\xEF\xBB\xBF" + good);
  cases.back().expected =
      "desktop_migration_source_invalid: UTF-8 BOM is not allowed version=2 hash=" +
      compute_migration_source_hash("\xEF\xBB\xBF" + good) + " last_successful=none";
  const std::string with_nul = std::string("CREATE TABLE t (x);\0", 20);
  cases.push_back({"nul", {}, ""});
  cases.back().migrations.shipped(1).add(2, "later", with_nul);
  cases.back().expected =
      "desktop_migration_source_invalid: NUL byte is not allowed version=2 hash=" +
      compute_migration_source_hash(with_nul) + " last_successful=none";
  const std::string stale(64, 'a');
  cases.push_back({"hash", {}, ""});
  cases.back().migrations.shipped(1).add(2, "later", good, stale);
  cases.back().expected = "desktop_migration_source_hash_mismatch: version=2 expected=" + stale +
                          " actual=" + compute_migration_source_hash(good) +
                          " last_successful=none";
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite_test::TempLayout fresh;
    pool = sqlite_test::open_file_pool(fresh.root() / "client.db");
    const auto ran = run(c.migrations.list());
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), c.expected);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master"), 0) << "nothing is written";
    pool->close();
  }
}

TEST_F(MigrationRunner, FailedMigrationIsRolledBackAndEarlierOnesStay) {
  ASSERT_TRUE(run_shipped(3));
  CraftedMigrations migrations;
  migrations.shipped(4).add(5, "broken", "CREATE TABLE half (x);\nINSERT INTO missing VALUES (1);");
  const auto ran = run(migrations.list());
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(),
            "desktop_migration_apply_failed: version=5 hash=" +
                std::string(migrations.list()[4].source_hash) +
                " cause=error returned from database: (code: 1) no such table: missing "
                "last_successful=4");
  EXPECT_EQ(count("SELECT MAX(version) FROM _sqlx_migrations"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'half'"), 0);
}

TEST_F(MigrationRunner, LongerLedgerIsAcceptedAndAppliesNothing) {
  ASSERT_TRUE(run_shipped(5));
  sql("INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
      "VALUES (6, 'from_a_newer_build', 1, x'00', 0)");
  EXPECT_TRUE(run_shipped(5));
  // Rows 1 to 3 matching: 4 and 5 are applied.
  sqlite_test::TempLayout fresh;
  pool = sqlite_test::open_file_pool(fresh.root() / "client.db");
  ASSERT_TRUE(run_shipped(3));
  ASSERT_TRUE(run_shipped(5));
  EXPECT_EQ(count("SELECT COUNT(*) FROM _sqlx_migrations"), 5);
}

}  // namespace
